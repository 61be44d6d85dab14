#pragma once
// Dialogs: a top-level window whose controls are navigated from the
// keyboard (Tab and Shift+Tab through tab stops, arrows inside a group,
// Enter for the default button, Escape for Cancel), whose OK and Cancel
// commands end it, and which runs modally: DoModal disables the owner,
// creates and shows the dialog, reads messages in a loop of its own
// (pre-translation first, from the target window up through its parents,
// then the dialog's keyboard handling) until EndDialog, re-enables the
// owner, destroys the dialog and returns the result. Modal dialogs nest.
//
// A dialog's controls are its descendants; windows with kWsExControlParent
// let the navigation go into their children.

#include "Templates.h"
#include "Window.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vel::gui {

inline constexpr uint32_t kDefaultDialogStyle = kWsPopup | kWsCaption | kWsSysMenu;

// Dialog templates measure in dialog units: a quarter of the font's
// average character width across, an eighth of its height down.
//
// The suite's dialogs were laid out in 9-point "宋体", a fixed-pitch face
// whose Latin glyphs are half its em wide and whose line is its em high
// (6 x 12 base units at 12 pixels). The face that stands in for it here is
// proportional and taller, so measuring it would make every dialog a
// different size; for that face and its relatives the base units come from
// the face's own design (em / 2 across, em down), which keeps a template of
// 499 x 309 units at 748 x 463 pixels. Other faces are measured.
Size DialogBaseUnits(const gfx::Font& font);
Rect MapDialogRect(const Rect& dialogUnits, const gfx::Font& font);

class Dialog : public Window
{
public:
    Dialog();
    ~Dialog() override;

    std::u16string_view ClassName() const override { return u"#32770"; }

    // Where and how the dialog window is made (before DoModal or
    // CreateModeless). An empty rectangle's size is kept and the dialog is
    // centred over its owner.
    void SetCreateParams(const Rect& rect, uint32_t style = kDefaultDialogStyle, uint32_t exStyle = 0,
                         std::u16string_view title = {});
    // Makes the dialog from a template instead: its style, caption, font
    // and client size in dialog units, and its controls, which exist (in
    // template order, which is also the tab order) before OnInitDialog
    // runs. A template without items serves dialogs that lay out their
    // own controls (the message box). A template whose x and y are 0 is
    // centred over the owner, else placed there in the owner's client
    // coordinates.
    void SetTemplate(DialogTemplate dialogTemplate);
    // From a module's resources; false when it has no such template.
    bool LoadTemplate(res::Module module, uint32_t id);
    const DialogTemplate* Template() const { return m_template ? &*m_template : nullptr; }
    // The object that becomes the template item `id` (a control class of
    // the dialog's own, such as a skinned button); other items are made by
    // the factory of their class (RegisterDialogControl) and kept by the
    // dialog. A class nobody makes fails the dialog's creation.
    void Bind(int id, Window& control) { m_bound[id] = &control; }
    // The font of a template dialog (null before it is created or without
    // a template).
    FontRef DialogFont() const { return m_templateFont; }
    // A rectangle in the dialog's dialog units, in pixels.
    Rect MapDialogUnits(const Rect& units) const;
    // Runs the dialog modally; the result of EndDialog, or -1 when it
    // could not be created or the thread is quitting.
    int DoModal(Window* owner);
    // A window of another program, by the display's own id, that owns the
    // dialog DoModal runs next (in place of an owner of this process): the
    // dialog is shown transient for it and modal to it where the display
    // has such a window; 0 for none.
    void SetForeignOwner(uintptr_t nativeWindow) { m_foreignOwner = nativeWindow; }
    bool CreateModeless(Window* owner);
    // Makes a template dialog as a hidden child of `parent` (a page inside
    // another window) at `rect`, in the parent's client coordinates (an
    // empty one: where and how large the template puts it). Its controls
    // exist and WM_INITDIALOG has run when it returns.
    bool CreateChildDialog(Window& parent, const Rect& rect = {});
    // Ends the modal loop with `result` (a modeless dialog is destroyed).
    void EndDialog(int result);
    bool IsModalRunning() const { return m_running; }
    int Result() const { return m_result; }

    int DefaultId() const { return m_defaultId; }
    void SetDefaultId(int id) { m_defaultId = id; }
    // A control anywhere inside the dialog, by id.
    Window* Item(int id) const;

    // Keyboard navigation.
    Window* NextTabItem(Window* from, bool previous) const;
    Window* NextGroupItem(Window* from, bool previous) const;
    std::vector<Window*> TabOrder() const;
    // The dialog's keyboard handling of a message for it or one of its
    // controls; true when it was consumed.
    bool IsDialogMessage(Msg& msg);

    // Keeps a control for the dialog's lifetime (controls made by code).
    template <class T, class... Args> T& Own(Args&&... args)
    {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        m_owned.push_back(std::move(c));
        return ref;
    }

protected:
    // After the window and its controls exist, before it shows. True lets
    // the focus go to the first tab stop.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(kIdOk); }
    virtual void OnCancel() { EndDialog(kIdCancel); }

    bool OnCommand(WParam wParam, LParam lParam) override;
    void OnClose() override;
    void OnActivate(int state, Window* other, bool minimized) override;
    bool PreTranslateMessage(Msg& msg) override { return IsDialogMessage(msg); }
    LResult WindowProc(uint32_t message, WParam wParam, LParam lParam) override;

private:
    // A child dialog (childRect given) is made inside `owner` itself.
    bool MakeWindow(Window* owner, const Rect* childRect = nullptr);
    bool CreateTemplateItems();

    Rect m_rect{0, 0, 400, 300};
    uint32_t m_style = kDefaultDialogStyle;
    uint32_t m_exStyle = 0;
    std::u16string m_title;
    int m_defaultId = kIdOk;
    std::atomic<int> m_result{-1};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_ended{false};
    bool m_modal = false;
    uintptr_t m_foreignOwner = 0;
    std::vector<std::unique_ptr<Window>> m_owned;
    std::optional<DialogTemplate> m_template;
    FontRef m_templateFont;
    std::map<int, Window*> m_bound;
};

} // namespace vel::gui
