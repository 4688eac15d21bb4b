#pragma once
// The program's print preview: its preview view answers "Colors..." (32941) with the trace print
// colour dialog ("Print Trace Colors", template 417), which lists the previewed view's traces in
// their print colours and changes them; the preview then renders its page again.
//
// GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/print.h"
#endif

class ZTChannel;
class ZTSystem;

// The trace list of the colour dialog: one row per trace, its channel's name centred in "Trace"
// and a line in the channel's print colour across "Color". A row refers to its channel by the
// channel's serial, looked up in the list's system whenever it is used, so a channel removed while
// the dialog is open is simply not found.
class ZTTraceListCtrl : public zt::ui::ListView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "ZTTraceListCtrl";
    static constexpr int kItemHeight = 16;
    static constexpr std::uint32_t kMarkedColour = 0xC0C0C0;

    explicit ZTTraceListCtrl(QWidget* parent = nullptr);

    // The system whose channels the rows name (null: no row finds its channel).
    void SetSystem(ZTSystem* system) { m_system = system; }
    // Adds a selected, focused row; returns its index in the sorted list.
    int AddTrace(const std::string& name, const ZTChannel* channel);
    // The row's channel; null for no such row or a channel no longer in the system.
    ZTChannel* GetRowChannel(int row) const;
    int GetAddedCount() const { return m_added; }

    void DrawItem(const zt::ui::ItemDraw& item) const;

    // Makes the class known to templates (once).
    static void RegisterClass();

protected:
    // The whole row is the owner drawing's: the item view's own row panel and selection would
    // cover its colour column.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ZTSystem* m_system = nullptr;
    int m_added = 0;
};

class ZTPrintTraceDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 417;
    static constexpr std::uint32_t kList = 1242;
    static constexpr std::uint32_t kChange = 3;

    // The traces of `view` (a display or a spectrum view; any other view lists nothing).
    explicit ZTPrintTraceDlg(zt::ui::Printable* view, QWidget* parent = nullptr);

    ZTTraceListCtrl* GetList() const { return m_list; }
    // "Change" or a double-click: the colour dialog on the selected row's print colour.
    void OnChange();

    bool onCommand(std::uint32_t id) override;

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    zt::ui::Printable* m_view;
    ZTTraceListCtrl* m_list = nullptr;
};

// Registers template 417 and the list's class (once).
void ZTRegisterPrintTraceResources();

class ZTPreviewView : public zt::ui::PreviewView {
public:
    ZTPreviewView();

    // 32941: the colour dialog for the previewed view, then the page rendered again.
    void OnColors();
    // Enabled only while the previewed display or spectrum view prints on a colour printer.
    void OnUpdateColors(zt::ui::CmdUI& ui) const;
    bool CanChangeColors() const;
};
