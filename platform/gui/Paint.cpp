/*
 * Gives painting code a canvas on a window's backing surface and reports what was drawn as
 * damaged. Each object first reads the window's state under the System lock, then holds the
 * surface mutex while the canvas lives, and on destruction releases the canvas, unlocks the
 * surface and reports damage under the System lock again. The two locks are never nested in this
 * code. A window without a handle gets a canvas on m_dummy, and no damage is reported.
 */
#include "Paint.h"

#include "System.h"

#include <mutex>

namespace vel::gui {

using detail::System;
using Lock = System::Lock;

PaintContext::PaintContext(Window& window) : m_window(window)
{
    Rect client;
    bool erase = false;
    {
        Lock lock;
        // m_surface stays null here, so the destructor does nothing.
        if (!window.m_handle) {
            m_canvas = std::make_unique<gfx::Canvas>(m_dummy);
            return;
        }
        System::EnsureSurfaceLocked(&window);
        m_surface = window.m_surface;
        m_area = window.m_invalid;
        erase = window.m_erase;
        // The invalid region is taken and cleared under the lock, so invalidations made while
        // painting build up for the next pass.
        window.m_invalid = gfx::Region();
        window.m_erase = false;
        System::MarkDirtyLocked(&window);
        client = window.m_client;
    }
    // The surface mutex is recursive, so a handler on this thread can open another canvas on the
    // same surface without deadlocking.
    m_surface->mu.lock();
    m_canvas = std::make_unique<gfx::Canvas>(m_surface->bitmap);
    m_canvas->SetOrigin(client.left, client.top);
    m_canvas->ClipRect({0, 0, client.Width(), client.Height()});
    m_canvas->ClipRegion(m_area);
    if (erase) {
        // Save/Restore keeps origin or clip changes made by the erase handler out of the paint.
        m_canvas->Save();
        m_erased = window.Send(kWmEraseBkgnd, WParam(m_canvas.get()), 0) != 0;
        m_canvas->Restore();
    }
}

PaintContext::~PaintContext()
{
    if (!m_surface)
        return;
    // The canvas is dropped before the mutex is released, so no drawing outlives the lock.
    m_canvas.reset();
    m_surface->mu.unlock();
    Lock lock;
    if (m_window.m_handle) {
        // m_area is client-relative. With the client at (4,30), bounds (0,0,10,10) become
        // (4,30,14,40) in window coordinates.
        Rect b = m_area.Bounds().Offset(m_window.m_client.left, m_window.m_client.top);
        System::SurfaceDamaged(&m_window, b);
    }
}

WindowCanvas::WindowCanvas(Window& window, bool wholeWindow) : m_window(window)
{
    Rect client, whole;
    {
        Lock lock;
        if (!window.m_handle) {
            m_canvas = std::make_unique<gfx::Canvas>(m_dummy);
            return;
        }
        System::EnsureSurfaceLocked(&window);
        m_surface = window.m_surface;
        client = window.m_client;
        whole = {0, 0, window.m_rect.Width(), window.m_rect.Height()};
    }
    m_surface->mu.lock();
    m_canvas = std::make_unique<gfx::Canvas>(m_surface->bitmap);
    // Whole-window drawing uses window coordinates with no clip, and damages the full rectangle.
    if (wholeWindow) {
        m_damage = whole;
    } else {
        m_canvas->SetOrigin(client.left, client.top);
        m_canvas->ClipRect({0, 0, client.Width(), client.Height()});
        m_damage = client;
    }
}

WindowCanvas::~WindowCanvas()
{
    if (!m_surface)
        return;
    m_canvas.reset();
    m_surface->mu.unlock();
    Lock lock;
    if (m_window.m_handle)
        System::SurfaceDamaged(&m_window, m_damage);
}

bool Window::CopyFromSurface(gfx::Bitmap& to, const Rect& area) const
{
    std::shared_ptr<detail::Surface> surface;
    {
        Lock lock;
        if (!m_handle || !m_surface)
            return false;
        // Holding the shared_ptr keeps the surface alive after the lock is released, even if the
        // window goes away.
        surface = m_surface;
    }
    std::lock_guard<std::recursive_mutex> g(surface->mu);
    gfx::Canvas(to).CopyBitmap(surface->bitmap, area, area.left, area.top);
    return true;
}

bool Window::ExchangeSurface(gfx::Bitmap& frame)
{
    std::shared_ptr<detail::Surface> surface;
    Rect whole;
    {
        Lock lock;
        if (!m_handle)
            return false;
        System::EnsureSurfaceLocked(this);
        surface = m_surface;
        whole = {0, 0, m_rect.Width(), m_rect.Height()};
    }
    {
        std::lock_guard<std::recursive_mutex> g(surface->mu);
        gfx::Bitmap& shown = surface->bitmap;
        // A swap happens only between same-sized bitmaps without Memory(). A 640x480 surface and a
        // 640x481 frame return false, and both are left unchanged.
        if (shown.Memory() || frame.Memory() || shown.Width() != frame.Width() ||
            shown.Height() != frame.Height())
            return false;
        // On success, frame receives the previously shown bitmap.
        std::swap(shown, frame);
    }
    Lock lock;
    if (m_handle)
        System::SurfaceDamaged(this, whole);
    return true;
}

} // namespace vel::gui
