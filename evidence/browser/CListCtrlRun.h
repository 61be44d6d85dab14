#pragma once
// CListCtrlRun: the entries of one copy, move or delete task in the task
// window, each with a check box, its kind, a status mark, a progress bar
// with the percentage and, for entries of several files, the count done,
// and its location as a link that shows the entry in the file manager.
//
// Threads: the task thread updates entries while the window thread paints
// them. Every paint of an entry, every tooltip and every click holds the
// list's row mutex; the task thread takes it for each update (UpdateEntry,
// or Lock() around its own changes). Entries belong to the task: the list
// never frees them.
//
// Status: "" not started, "ING" running, "OK" done, any other text is the
// error message the entry failed with.

#include "CPJListCtrl.h"

#include <mutex>

namespace vel {
struct _ZB_IMAGEEX;
}

namespace vel::evd {

struct RUN_LIST_ITEM
{
    int32_t kind = 0; // node kind: 16 case, 1 folder, 2 video, 4 picture, else a document
    std::u16string name;
    std::u16string path; // full source path
    std::u16string sizeText;
    std::u16string location;
    bool checked = true;
    std::u16string status;
    int64_t filesDone = 0;
    int64_t filesAll = 0;
    int64_t bytesDone = 0; // of the current file
    int64_t bytesAll = 0;  // of the current file
    Rect checkRect;        // at the last paint
    Rect linkRect;         // at the last paint

    static RUN_LIST_ITEM Make(int32_t kind, std::u16string name, std::u16string path = {},
                              std::u16string sizeText = {}, std::u16string location = {})
    {
        RUN_LIST_ITEM e;
        e.kind = kind;
        e.name = std::move(name);
        e.path = std::move(path);
        e.sizeText = std::move(sizeText);
        e.location = std::move(location);
        return e;
    }
};

class CListCtrlRun : public CPJListCtrl
{
public:
    static constexpr int kId = 10001;

    CListCtrlRun();
    ~CListCtrlRun() override;

    // False when a skin image is missing.
    bool Create(gui::Window& parent, const Rect& rect);

    void SetLoading(bool loading);
    bool IsLoading() const { return m_loading; }
    // The entry stays the caller's; returns its row.
    int AddEntry(RUN_LIST_ITEM* entry);
    RUN_LIST_ITEM* Entry(int row) const;
    // Any thread: status and counters of one entry, then a repaint.
    void UpdateEntry(RUN_LIST_ITEM* entry, std::u16string_view status, int64_t filesDone, int64_t filesAll,
                     int64_t bytesDone, int64_t bytesAll);
    std::vector<RUN_LIST_ITEM*> CheckedEntries() const;
    int CheckedCount() const;
    void CheckAll(bool checked);
    // The row mutex, for the task thread's own changes to entries.
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_rowMutex); }

    // Where the check-all box is drawn (client coordinates).
    Rect CheckAllRect() const;
    // The done fraction an entry's bar shows (negative: no bar).
    static double Fraction(const RUN_LIST_ITEM& entry);
    // "%.1f%%" without a trailing ".0".
    static std::u16string PercentText(double fraction);

protected:
    void PaintEmptyList(gfx::Canvas& canvas) override;
    void PaintHeaderCell(gfx::Canvas& canvas, int col, const Rect& rect) override;
    void PaintRowBackground(gfx::Canvas& canvas, int row, const Rect& rect) override;
    void PaintCell(gfx::Canvas& canvas, int row, int col, const Rect& rect) override;
    void PaintRows(gfx::Canvas& canvas) override;
    void OnLButtonUp(uint32_t keys, Point pt) override;
    std::u16string GetCellToolTipText(int row, int col) override;
    bool OnSetCursor(gui::Window* window, int hit, uint32_t message) override;

private:
    void PaintName(gfx::Canvas& canvas, RUN_LIST_ITEM& e, const Rect& rect);
    void PaintProgress(gfx::Canvas& canvas, const RUN_LIST_ITEM& e, const Rect& rect);
    void PaintLocation(gfx::Canvas& canvas, RUN_LIST_ITEM& e, const Rect& rect);
    void OpenLocation(const RUN_LIST_ITEM& e);
    const _ZB_IMAGEEX* KindImage(int32_t kind) const;

    mutable std::recursive_mutex m_rowMutex;
    bool m_loading = false;
    bool m_allChecked = true;
    const _ZB_IMAGEEX* m_images[11] = {};
};

// Draws a skin image (its rectangle of the atlas) at (x, y).
void DrawSkinImage(gfx::Canvas& canvas, const _ZB_IMAGEEX* image, int x, int y);
// Looks up skin images by name; false when any is missing.
bool FindSkinImages(std::initializer_list<std::u16string_view> names, const _ZB_IMAGEEX** out);

} // namespace vel::evd
