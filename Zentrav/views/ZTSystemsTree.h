#pragma once
// The tree of systems, their displays, the channels they show and, in the watch bar, the checked
// measurements of each channel, for the watch bar and the new-measurement dialog. GUI thread.
//
// Every row carries a ZTTreeItemData (TreeCtrl::itemValue). Rows never hold bare pointers: a
// display is named by its window handle, a channel's data object and a measurement are counted
// references, so a row stays safe to read after its channel or view has gone.

// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#ifndef Q_MOC_RUN
#include "com/unknown.h"
#include "uicore/message.h"
#include "vornbuffer.h"
#include "vornitems.h"
#endif

#include <QMetaType>

#include <cstdint>

class QTreeWidgetItem;
class ZTChannel;

namespace zt::ui {
class Application;
class TreeCtrl;
} // namespace zt::ui

// Item data marks the watch tree reads.
inline constexpr int kZTTreeMarkSystem = 0;
inline constexpr int kZTTreeMarkAverage = 1;
inline constexpr int kZTTreeMarkDeviation = 2;

// Images of the application's tree image list.
inline constexpr int kZTTreeImageDisplay = 12;
inline constexpr int kZTTreeImageSystem = 14;
inline constexpr int kZTTreeImageFirstParameter = 16;

struct ZTTreeItemData {
    enum class Kind { Mark, Display, Channel, Measurement };
    Kind kind = Kind::Mark;
    int mark = kZTTreeMarkSystem;                 // Mark rows: system, "Average", "Deviation"
    zt::ui::WindowHandle display;                 // Display rows
    zt::com::ComPtr<IVornBuffer> dataObject;      // Channel rows
    // Channel rows: which channel the row lists, to find its rows when it goes. Compared only,
    // never followed: the data object above is what the row may use.
    const ZTChannel* channel = nullptr;
    zt::com::ComPtr<IVornParameter> parameter;    // Measurement rows
};
Q_DECLARE_METATYPE(ZTTreeItemData)

// The row's data; a Mark row of the system mark for a row without any.
ZTTreeItemData ZTGetTreeItemData(const zt::ui::TreeCtrl& tree, QTreeWidgetItem* item);

// Appends every system of the application (each document of each template, in order) with its
// time-domain displays, their shown, undecimated channels and, when the tree lives in the watch
// bar, each channel's checked measurements. Branches that end up empty are removed; the others
// are expanded (channel rows not while their system restores a setup). Reads the traces' flags
// only: no buffer is locked.
void FillSystemsTree(zt::ui::TreeCtrl& tree, const zt::ui::Application& application);
