// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#include "views/ZTSystemsTree.h"

#include "com/bstr.h"
#include "com/enumerator.h"
#include "com/variant.h"
#include "engine/IDirectZentravBuffer.h"
#include "vornparameters.h"
#include "vornranges.h"

#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "model/ZTTraceChannelLink.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

#include <string>

using zt::com::ComPtr;
using zt::ui::TreeCtrl;

namespace {

// A row with its images (normal, selected) and its data; a mark is the row's integer data too.
TreeCtrl::Item AddRow(TreeCtrl& tree, const std::string& text, TreeCtrl::Item parent, int image, int selectedImage,
                      const ZTTreeItemData& data)
{
    // Rows of the other kinds get 0, which equals the system mark, so the integer alone cannot
    // identify a row; the kind in the item value must be read.
    const int64_t plain = data.kind == ZTTreeItemData::Kind::Mark ? data.mark : 0;
    TreeCtrl::Item item = tree.insertItem(text, parent, image, selectedImage, plain);
    tree.setItemValue(item, QVariant::fromValue(data));
    return item;
}

ZTTreeItemData Mark(int mark)
{
    ZTTreeItemData data;
    data.mark = mark;
    return data;
}

// Keeps a branch that got children (expanded unless told not to) and removes one that got none.
// True when the branch stays.
bool KeepOrRemove(TreeCtrl& tree, TreeCtrl::Item item, bool expand)
{
    // Call this only after all children have been added. On false the item is deleted and its
    // pointer must not be used again.
    if (item->childCount() == 0) {
        tree.deleteItem(item);
        return false;
    }
    if (expand)
        tree.expand(item);
    return true;
}

// The checked measurements of the display's range in the channel's data object. Every parameter
// enumerated takes two images, checked or not.
void AddMeasurements(TreeCtrl& tree, TreeCtrl::Item channelItem, IVornBuffer* data, intptr_t cookie)
{
    ComPtr<IRange> range;
    ComPtr<IVornParameters> parameters;
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> items;
    // Walks from data object to range to parameter collection to enumerator, and gives up quietly
    // at the first failure or null. The channel row then has no children, and AddDisplay removes
    // it.
    if (!data || FAILED(data->get_Range(cookie, range.put())) || !range ||
        FAILED(range->get_Parameters(parameters.put())) || !parameters ||
        FAILED(parameters->get__NewEnum(unknown.put())) || !unknown ||
        FAILED(unknown->QueryInterface(IID_IEnumVARIANT, items.putVoid())) || !items)
        return;
    // k counts every parameter enumerated, also the ones skipped below, so an image pair belongs
    // to a position in the collection. The third parameter (k = 2) gets images 20 and 21 even if
    // the first two are unchecked.
    for (int k = 0;; ++k) {
        zt::com::Variant item;
        uint32_t fetched = 0;
        // Anything but S_OK with one item fetched ends the enumeration, whether it is the end of
        // the list or an error.
        if (items->Next(1, &item, &fetched) != S_OK || fetched != 1)
            return;
        ComPtr<IVornParameter> parameter;
        if (item.vt != VT_DISPATCH || !item.pdispVal ||
            FAILED(item.pdispVal->QueryInterface(IID_IVornParameter, parameter.putVoid())) || !parameter)
            continue;
        int32_t checked = 0;
        if (FAILED(parameter->get_Checked(&checked)) || !checked)
            continue;
        zt::com::Bstr name;
        parameter->get_Name(name.put());
        ZTTreeItemData row;
        row.kind = ZTTreeItemData::Kind::Measurement;
        row.parameter = parameter;
        TreeCtrl::Item measurement =
            AddRow(tree, zt::com::bstrToLatin1(name.get()), channelItem, kZTTreeImageFirstParameter + 2 * k,
                   kZTTreeImageFirstParameter + 2 * k + 1, row);
        int32_t average = 0;
        // An averaged measurement gets two child rows that carry only a mark; their parameter has
        // to be taken from the parent row.
        if (SUCCEEDED(parameter->get_IsAverage(&average)) && average) {
            AddRow(tree, "Average", measurement, -1, -1, Mark(kZTTreeMarkAverage));
            AddRow(tree, "Deviation", measurement, -1, -1, Mark(kZTTreeMarkDeviation));
        }
    }
}

void AddDisplay(TreeCtrl& tree, TreeCtrl::Item systemItem, ZTDisplay& display, bool expandChannels, bool watchBar)
{
    ZTTreeItemData row;
    row.kind = ZTTreeItemData::Kind::Display;
    row.display = display.handle();
    TreeCtrl::Item displayItem = AddRow(tree, display.GetDisplayName(), systemItem, kZTTreeImageDisplay, kZTTreeImageDisplay + 1, row);
    for (ZTTrace* trace : display.GetTraceList()) {
        if (!trace || !trace->IsShown())
            continue;
        auto* link = dynamic_cast<ZTTraceChannelLink*>(trace->GetChannel());
        ZTChannel* channel = link ? link->GetChannel() : nullptr;
        // Leaves out traces without a linked channel as well as decimated channels; the cast of a
        // null channel gives null.
        if (!channel || channel->IsDecimated())
            continue;
        auto* buffer = dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer());
        ZTTreeItemData channelRow;
        channelRow.kind = ZTTreeItemData::Kind::Channel;
        // A channel whose buffer is of another type still gets a row, with a null data object that
        // AddMeasurements accepts and answers with no rows.
        channelRow.dataObject = buffer ? buffer->GetDataObject() : nullptr;
        channelRow.channel = channel;
        const int kind = channel->GetObjectKind();
        // The object kind selects the image pair: kind 6 gives images 0 and 1.
        TreeCtrl::Item channelItem = AddRow(tree, channel->GetName(), displayItem, kind - 6, kind - 5, channelRow);
        // Outside the watch bar channel rows are leaves. They must skip KeepOrRemove, which would
        // delete them for having no children.
        if (!watchBar)
            continue;
        AddMeasurements(tree, channelItem, channelRow.dataObject.get(), display.GetRangeCookie());
        KeepOrRemove(tree, channelItem, expandChannels);
    }
    // Runs after the channel loop, so a display whose channels were all left out or removed goes
    // too, and its system can then turn out empty in turn.
    KeepOrRemove(tree, displayItem, true);
}

} // namespace

ZTTreeItemData ZTGetTreeItemData(const TreeCtrl& tree, QTreeWidgetItem* item)
{
    const QVariant value = tree.itemValue(item);
    return value.canConvert<ZTTreeItemData>() ? value.value<ZTTreeItemData>() : ZTTreeItemData{};
}

void FillSystemsTree(TreeCtrl& tree, const zt::ui::Application& application)
{
    // The parent decides whether measurements are listed, so the tree must already sit in its
    // final parent when it is filled.
    const bool watchBar = ZTGetViewServices().IsWatchBar(tree.parentWidget());
    for (zt::ui::DocTemplate* docTemplate : application.docTemplates()) {
        for (zt::ui::Document* document : docTemplate->documents()) {
            auto* system = dynamic_cast<ZTSystem*>(document);
            if (!system)
                continue;
            std::string name;
            system->GetCardName(&name);
            // A null parent makes this a top-level row. It is added before its displays because
            // they need it as their parent, and is taken out again below if none of them stays.
            TreeCtrl::Item systemItem = AddRow(tree, name, nullptr, kZTTreeImageSystem, kZTTreeImageSystem + 1, Mark(kZTTreeMarkSystem));
            // Affects channel rows only; systems and displays that keep children are expanded even
            // during a restore.
            const bool expandChannels = !system->IsRestoring();
            for (zt::ui::View* view : system->views())
                if (auto* display = dynamic_cast<ZTDisplay*>(view))
                    AddDisplay(tree, systemItem, *display, expandChannels, watchBar);
            KeepOrRemove(tree, systemItem, true);
        }
    }
}
