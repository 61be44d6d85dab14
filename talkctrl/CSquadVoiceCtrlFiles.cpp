// The talk control: sending pictures and files, downloading them into files,
// and playing voice files as they download.

#include "CSquadVoiceCtrlInternal.h"

#include "CAudioPlayer.h"
#include "CtrlLog.h"

#include <algorithm>

// ---- Files ----------------------------------------------------------------------------------

// Pictures go the way files go; only the name they are logged under differs.

int32_t CSquadVoiceCtrlCtrl::SendFileTo(const char* user, const char* path, const char* logName)
{
    // Missing input or no connection returns -1 without logging; a library error goes through
    // Failed under the caller's log name, so picture and file sends are logged apart though they
    // share this path.
    if (!m_connected || Missing(user) || Missing(path))
        return -1;
    // A non-negative result is the transfer id that the caller later passes to GTKGetSendFilePos
    // or GTKStopSendFile; a negative one is the library's error code.
    int32_t id = GTK_CLIENT_SendFile(Session(), user, path);
    return id < 0 ? Failed(logName, id) : id;
}

int32_t CSquadVoiceCtrlCtrl::SendFileToChannel(int32_t channel, const char* path, const char* logName)
{
    if (!m_connected || Missing(path))
        return -1;
    // Only the low 16 bits of the channel number reach the library.
    int32_t id = GTK_CLIENT_SendGroupFile(Session(), uint16_t(channel), path);
    return id < 0 ? Failed(logName, id) : id;
}

int32_t CSquadVoiceCtrlCtrl::SentFilePos(int32_t session, const char* logName)
{
    if (!m_connected)
        return -1;
    // The position is looked up by transfer id alone; the control's own session is not passed.
    int32_t pos = GTK_CLIENT_GetSendFilePos(session);
    return pos < 0 ? Failed(logName, pos) : pos;
}

// The trailing int is accepted and ignored, so a picture send is exactly a file send.
int32_t CSquadVoiceCtrlCtrl::GTKSendPic(const char* lpToUser, const char* lpFileLocalPath, int32_t)
{
    return SendFileTo(lpToUser, lpFileLocalPath, "GTK_CLIENT_SendPic");
}

int32_t CSquadVoiceCtrlCtrl::GTKBroadCastPic(int32_t nChannelNo, const char* lpFileLocalPath, int32_t)
{
    return SendFileToChannel(nChannelNo, lpFileLocalPath, "GTK_CLIENT_SendGroupPic");
}

int32_t CSquadVoiceCtrlCtrl::GTKGetSendPicPos(int32_t nSession)
{
    return SentFilePos(nSession, "GTK_CLIENT_GetSendPicPos");
}

int32_t CSquadVoiceCtrlCtrl::GTKStopSendPic(int32_t nSession)
{
    // Pictures and files share transfer ids, so stopping a picture send is the file stop.
    return GTKStopSendFile(nSession);
}

int32_t CSquadVoiceCtrlCtrl::GTKSendFile(const char* lpToUser, const char* lpFileLocalPath)
{
    return SendFileTo(lpToUser, lpFileLocalPath, "GTK_CLIENT_SendFile");
}

int32_t CSquadVoiceCtrlCtrl::GTKBroadCastFile(int32_t nChannelNo, const char* lpFileLocalPath)
{
    return SendFileToChannel(nChannelNo, lpFileLocalPath, "GTK_CLIENT_SendGroupFile");
}

int32_t CSquadVoiceCtrlCtrl::GTKGetSendFilePos(int32_t nSession)
{
    return SentFilePos(nSession, "GTK_CLIENT_GetSendFilePos");
}

int32_t CSquadVoiceCtrlCtrl::GTKStopSendFile(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t rc = GTK_CLIENT_StopSendFile(nSession);
    // Here only 0 counts as success, unlike the send calls where any non-negative result is an id.
    return rc != 0 ? Failed("GTK_CLIENT_StopSendFile", rc) : 0;
}

// Shared by voice, picture and file downloads: only voice passes pos to the library, and for voice
// the fixed names GTK_CLIENT_StartDownloadVoice and GTKStartDownloadVoice are logged in place of
// logName.
int32_t CSquadVoiceCtrlCtrl::StartDownload(bool voice, int32_t type, const char* file, int32_t pos,
                                           const char* store, const char* logName)
{
    if (!m_connected || Missing(file) || Missing(store))
        return -1;
    int32_t id;
    {
        // Held across the start so the first block finds its record.
        std::lock_guard lock(m_downloadsLock);
        id = voice ? GTK_CLIENT_StartDownloadVoice(Session(), type, file, pos, DownloadThunk, this)
                   : GTK_CLIENT_StartDownloadFile(Session(), type, file, DownloadThunk, this);
        // A record is kept only for a started download: store path, a count of 0, and 1 for voice
        // or 0 otherwise.
        if (id >= 0)
            m_downloads[id] = Download{store, 0, voice ? 1 : 0};
    }
    // The error is logged after the lock is released.
    if (id < 0)
        return Failed(voice ? "GTK_CLIENT_StartDownloadVoice" : logName, id);
    CtrlLog("[DOROzoz]%s:%s suc! iDownID：0x%x\r\n", voice ? "GTKStartDownloadVoice" : logName, file, id);
    return id;
}

int32_t CSquadVoiceCtrlCtrl::GTKStartDownloadVoice(int32_t lType, const char* lpFileName, int32_t lPos,
                                                   const char* lpStoreFilePath)
{
    return StartDownload(true, lType, lpFileName, lPos, lpStoreFilePath, "GTKStartDownloadVoice");
}

int32_t CSquadVoiceCtrlCtrl::GTKStartDownloadPic(int32_t lType, const char* lpFileName,
                                                 const char* lpStoreFilePath)
{
    // Pictures and files always start at position 0.
    return StartDownload(false, lType, lpFileName, 0, lpStoreFilePath, "GTK_CLIENT_StartDownloadPic");
}

int32_t CSquadVoiceCtrlCtrl::GTKStartDownloadFile(int32_t lType, const char* lpFileName,
                                                  const char* lpStoreFilePath)
{
    return StartDownload(false, lType, lpFileName, 0, lpStoreFilePath, "GTK_CLIENT_StartDownloadFile");
}

int32_t CSquadVoiceCtrlCtrl::GTKGetDownloadPos(int32_t nSession)
{
    if (!m_connected)
        return -1;
    // This is the same value GTKGetPlayPos treats as a percentage of the download.
    int32_t pos = GTK_CLIENT_GetDownloadPos(nSession);
    return pos < 0 ? Failed("GTK_CLIENT_GetDownloadPos", pos) : pos;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopDownload(int32_t nSession)
{
    if (!m_connected)
        return -1;
    int32_t rc = GTK_CLIENT_StopDownload(nSession);
    {
        std::lock_guard lock(m_downloadsLock);
        // The record is erased even when the library stop fails, so later blocks for that id find
        // none.
        m_downloads.erase(nSession);
    }
    if (rc != 0)
        return Failed("GTK_CLIENT_StopDownload", rc);
    CtrlLog("[DOROzoz]GTKStopDownload suc! iDownID：0x%x\r\n", nSession);
    return 0;
}

// ---- Voice files -------------------------------------------------------------------------------

int32_t CSquadVoiceCtrlCtrl::GTKStartPlayVoice(int32_t lType, const char* lpFileName, int32_t lPos)
{
    // A negative start position is refused before anything is opened.
    if (!m_connected || Missing(lpFileName) || lPos < 0)
        return -1;
    // Only one voice file plays at a time; a download id other than -1 means one is already
    // playing.
    if (talkaudio::WithPlayback([](talkaudio::Playback& p) { return p.downloadId; }) != -1) {
        CtrlLog("[DOROzoz]GTKStartPlayVoice failed! A file is playing.\r\n");
        return -1;
    }
    // Refused while an individual call has a peer set.
    if (!talkaudio::CallPeer().empty()) {
        CtrlLog("[DOROzoz]GTKStartPlayVoice failed! Stop indivcall first\r\n");
        return -1;
    }
    auto player = std::make_shared<CAudioPlayer>();
    // The device is opened before the download starts, so the first block already has a player; if
    // it fails, no download is started.
    if (!player->DevOpen()) {
        CtrlLog("[DOROzoz]GTKStartPlayVoice failed! CAudioPlayer DevOpen failed!");
        return -1;
    }
    int32_t id;
    {
        // The playback mutex is held across the start and the fill, so a block that arrives at
        // once waits until id and player are recorded.
        std::lock_guard lock(talkaudio::PlaybackMutex());
        id = GTK_CLIENT_StartDownloadVoice(Session(), lType, lpFileName, lPos, DownloadThunk, this);
        if (id >= 0) {
            talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
            p.downloadId = id;
            p.received = 0;
            p.player = player;
        }
    }
    if (id < 0) {
        // The library's last error is logged rather than the returned id.
        CtrlLog("[DOROzoz]Error:GTK_CLIENT_StartDownloadVoice failed! ErrorCode：0x%x\r\n",
                GTK_CLIENT_GetLastError());
        // The opened device is closed before the player is released.
        player->DevClose();
        return -1;
    }
    CtrlLog("[DOROzoz]GTKStartPlayVoice:%s suc! iDownID：0x%x\r\n", lpFileName, id);
    return id;
}

int32_t CSquadVoiceCtrlCtrl::GTKStopPlayVoice(int32_t nSession)
{
    std::shared_ptr<CAudioPlayer> player;
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
        // Only the session now playing can be stopped; any other id returns -1 and changes
        // nothing.
        if (p.downloadId == -1 || p.downloadId != nSession)
            return -1;
        player = p.player;
    }
    // The lock is dropped before these calls; the local shared_ptr keeps the player alive until
    // the record is cleared. Marking it closing, stopping the download, then closing the device
    // runs in that order.
    player->SetClosing();
    GTK_CLIENT_StopDownload(nSession);
    player->DevClose();
    {
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::PlaybackUnlocked() = talkaudio::Playback{};
    }
    CtrlLog("[DOROzoz]Error:GTKStopPlayVoice suc! iDownID：0x%x\r\n", nSession);
    return 0;
}

// Estimates how much of the whole file has been played: the total is received bytes scaled by the
// download percentage, and bytes still queued in busy player blocks are subtracted from those
// received. Example: received 40000 at progress 40 gives total 100000; if busy blocks hold 8000
// bytes, played is 32000 and the result is 32000 * 40 / 40000 = 32.
int32_t CSquadVoiceCtrlCtrl::PlayPosition(int32_t progress, uint64_t received, int freeBlocks,
                                          int32_t* played, int32_t* total)
{
    if (progress < 0)
        return -1;
    // No progress or nothing received yields 0, which also keeps the divisions below from dividing
    // by zero.
    if (progress == 0 || received == 0)
        return 0;
    int64_t totalSize = int64_t(received) * 100 / progress;
    int64_t playedBytes =
        int64_t(received) - int64_t(CAudioPlayer::kBlockCount - freeBlocks) * CAudioPlayer::kBlockSize;
    if (played)
        *played = int32_t(playedBytes);
    if (total)
        *total = int32_t(totalSize);
    if (freeBlocks == CAudioPlayer::kBlockCount && playedBytes == 0)
        return 100;
    int64_t pos = playedBytes * progress / int64_t(received);
    // Busy blocks count as full, so playedBytes can drop below zero; the result is held to 0..100.
    return int32_t(std::clamp<int64_t>(pos, 0, 100));
}

int32_t CSquadVoiceCtrlCtrl::GTKGetPlayPos(int32_t nSession)
{
    uint64_t received;
    std::shared_ptr<CAudioPlayer> player;
    {
        // Received count and player are copied under the lock; the library and player are then
        // queried outside it.
        std::lock_guard lock(talkaudio::PlaybackMutex());
        talkaudio::Playback& p = talkaudio::PlaybackUnlocked();
        if (p.downloadId == -1 || p.downloadId != nSession)
            return -1;
        received = p.received;
        player = p.player;
    }
    int32_t progress = GTK_CLIENT_GetDownloadPos(nSession);
    int32_t played = 0, total = 0;
    int32_t pos = PlayPosition(progress, received, player->FreeBlocks(), &played, &total);
    if (progress > 0 && received > 0)
        CtrlLog("[DOROzoz]uRecvCount: %d , uPlayCount: %d , lTotalSize: %d .\r\n", int(received), played,
                total);
    return pos;
}
