// A channel's settings node: writing it, declaring it for a restore, restoring every kind from
// it, restoring defaults and reporting what cannot be restored.
//
// Nothing read from a node is applied before it was checked: a value that is malformed or lies
// outside its key's domain is handled exactly like a value the channel's setter refuses. Derived
// channels check every key and source before they are made, so a bad node never leaves a half
// built channel in the system.
#include "model/ZTChannel.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/IDirectZentravControl.h"
#include "engine/ZTAvgBuffer.h"
#include "engine/ZTBoardConfig.h"
#include "engine/ZTZoomCondition.h"
#include "model/SettingValue.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTMultiFileChannel.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSubRangeCondition.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "uicore/uiservices.h"
#include "win/sinks.h"

namespace {

// Moves a channel between memory and a settings tree. SaveSettings writes a node, DeclareSettings
// builds the empty node a restore fills, and RestoreFromNode checks the number and kind, then
// hands a context to the reader for that kind. Readers other than the hardware one make a new
// channel; the result code says whether it was restored, failed, lacks a key or waits for its
// source. Waiting nodes are kept by the system, and ReportWaitingChannels names those still
// unresolved. A refused hardware key or unit factor goes through ReportRestoreFailure, which
// applies the operator's choice of defaults.
constexpr zt::ui::StringId kStrChannelNode{33121};
constexpr zt::ui::StringId kStrNotSignalFile{33044};
constexpr zt::ui::StringId kStrCannotOpenFile{33045};

std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

// The format must hold exactly one int conversion. The result is cut at 63 characters.
std::string Printf(const char* format, int value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Saving, declaring and looking up a slot all take the node name from here, so the three agree
// even where the string table words it differently. Index 7 gives "Channel 07" with the fallback.
std::string ChannelNodeName(int index) { return Printf(Text(kStrChannelNode, "Channel %02d").c_str(), index); }

void Progress(const std::string& text) { ZTGetSystemServices().SetRestoreProgressText(text); }

// One restore-error message; the answer.
int Report(const std::string& label, const std::string& key, const ZTCompositeSettingValue* node)
{
    // ReportRestoreFailure acts on the answers 1 and 2; the other callers only want the message
    // out and ignore the answer.
    return ZTGetSystemServices().HandleRestoreError(label + " - could not reset " + key + ".", node);
}

using Read = ZTRead;

template <typename... A>
Read ReadKey(A&&... a)
{
    // Callers tell three results apart: Value, Absent and Malformed. Some pass a test of the key's
    // domain as the last argument.
    return ZTReadKey(std::forward<A>(a)...);
}

const ZTCompositeSettingValue* Child(const ZTCompositeSettingValue* node, const char* key)
{
    // Null for a null node, for a missing key and for a key that holds a plain value, as the cast
    // passes null through.
    return dynamic_cast<const ZTCompositeSettingValue*>(node ? node->GetRestoredItem(key) : nullptr);
}

// A unit factor that SampleToValue can use.
bool UsableUnitFactor(double f) { return std::isfinite(f) && f != 0.0 && std::fabs(f) < DBL_MAX; }

bool AnyMalformed(const ZTCompositeSettingValue* node)
{
    // Walks the whole subtree. The cast below gives null for a plain value, and the loop condition
    // then ends that call at once, so null counts as well formed. Items that were not restored are
    // not judged themselves.
    for (int32_t i = 0; node && i < node->GetCount(); ++i) {
        const ZTBaseSettingValue* v = node->GetItemAt(i);
        if (v->IsRestored() && v->IsMalformed())
            return true;
        if (AnyMalformed(dynamic_cast<const ZTCompositeSettingValue*>(v)))
            return true;
    }
    return false;
}

// ---- what one restore knows ----------------------------------------------------------------------

struct RestoreContext {
    ZTCompositeSettingValue* node;
    ZTSystem* system;
    // On the first pass a source that is not found may still be restored later, so it counts as
    // waiting and not as an error.
    bool firstPass;
    // The stored "Name" key. RestoreFromNode lets only 1 to kMaxChannelNumber reach a reader.
    int number;
    // Heads every error message about this node, such as "Channel 3".
    std::string label;
    ZTChannel* channel = nullptr; // the restored channel, set by a reader that succeeds
    bool allDefaulted = false;     // the operator chose every default: no further stored key applies
};

// The name under which a waiting channel is listed: 5 gives "Ch 05". FindSource asks the system by
// the same kind of name, so the form must not drift.
std::string ChannelName(int n) { return Printf("Ch %02d", n); }

// A source by name: the channel, or null with the result (2 wait, 3 failed, reported).
ZTChannel* FindSource(RestoreContext& ctx, const std::string& name, const char* key, int16_t* result)
{
    if (ZTChannel* c = ctx.system->FindChannel(name))
        return c;
    // On a later pass a source that is itself waiting keeps this channel waiting. One that neither
    // exists nor waits is a failure. A wrong name therefore waits through the first pass before it
    // is reported.
    if (ctx.firstPass || ctx.system->IsRestoreWaiting(name)) {
        *result = ZTChannel::kRestoreWaiting;
        return nullptr;
    }
    Report(ctx.label, key, ctx.node);
    *result = ZTChannel::kRestoreFailed;
    return nullptr;
}

// A derived channel's number must be a free one; a taken number would give two channels one name.
bool CheckFreeNumber(RestoreContext& ctx)
{
    if (ctx.number >= 1 && ctx.number <= ZTChannel::kMaxChannelNumber && !ctx.system->IsChannelNumberUsed(ctx.number))
        return true;
    // Reported under "Name" because that key holds the number.
    Report(ctx.label, "Name", ctx.node);
    return false;
}

// Numbers and adds a made channel: 1, or 3 with the channel deleted.
int16_t AddMade(RestoreContext& ctx, ZTChannel* channel, zt::ui::View* view)
{
    // Tested from left to right: a channel without a buffer or records is never numbered, and it
    // has its number before the system sees it.
    if (channel->GetBuffer() && channel->GetRecordCount() >= 1 && channel->SetNumber(ctx.number) &&
        ctx.system->AddChannel(channel, view, false)) {
        ctx.channel = channel;
        return ZTChannel::kRestored;
    }
    // The caller gives up the pointer in either case, so a reader can pass a new channel straight
    // in.
    delete channel;
    return ZTChannel::kRestoreFailed;
}

// A required text key; reported when it is absent.
bool RequireText(RestoreContext& ctx, const char* key, std::string* out)
{
    // A malformed text is reported like an absent one, and the readers answer kRestoreKeyMissing
    // for both.
    if (ReadKey(ctx.node, key, out) == Read::Value)
        return true;
    Report(ctx.label, key, ctx.node);
    return false;
}

// After every value of a derived node was checked: the number must be free and the source found.
// The source, or null with the result.
ZTChannel* NumberAndSource(RestoreContext& ctx, const std::string& name, const char* key, int16_t* result)
{
    // The number is tested first, so a node whose number is taken fails now and is not left
    // waiting for a source it could not use.
    if (!CheckFreeNumber(ctx)) {
        *result = ZTChannel::kRestoreFailed;
        return nullptr;
    }
    return FindSource(ctx, name, key, result);
}

// ---- readers per kind ----------------------------------------------------------------------------

int16_t ReadHardware(RestoreContext& ctx)
{
    // Hardware channels already exist and are set in place, not made. Numbers count from 1 and
    // positions from 0, so channel 1 is at position 0.
    ZTChannel* ch = ctx.number >= 1 ? ctx.system->GetChannelAt(ctx.number - 1) : nullptr;
    if (!ch || ch->GetKind() != ZTChannel::kKindHardware) {
        Report(ctx.label, "Name", ctx.node);
        return ZTChannel::kRestoreFailed;
    }
    std::string cardName;
    if (ch->GetCard())
        ch->GetCard()->GetName(&cardName);
    std::string name;
    ch->GetName(&name);
    const std::string prefix = cardName + ":  Restoring " + name + " ";
    const _InputRangeTable* table = nullptr;
    if (const auto& tables = ch->GetRangeTables(); tables && !tables->tables.empty()) {
        // A negative index turns into a huge size_t and fails the bounds test. The table is then
        // null, and the check of "Range" refuses every stored index.
        const size_t i = static_cast<size_t>(ch->GetRangeTableIndex());
        table = i < tables->tables.size() ? &tables->tables[i] : nullptr;
    }

    // One key: its setter when stored and accepted, its default when absent, the operator's
    // choice when refused or malformed.
    auto step = [&](const char* key, int selector, Read read, auto apply) {
        // Once the operator has chosen all defaults, each later step does nothing, so no stored
        // key can overwrite a default.
        if (ctx.allDefaulted)
            return;
        Progress(prefix + key);
        const ZTRestoreDefaultInfo info{ctx.label, key, selector, ctx.node};
        if (read == Read::Absent) {
            ch->RestoreDefault(info);
            return;
        }
        // The setter runs only for a well-formed value. When it refuses, control falls through to
        // the same report as a malformed one.
        if (read == Read::Value && apply())
            return;
        ctx.allDefaulted = ch->ReportRestoreFailure(info);
    };
    // step calls the setter before it returns, so the reference to the local value stays valid.
    auto boolKey = [&](const char* key, int selector, auto setter) {
        bool on = false;
        const Read r = ReadKey(ctx.node, key, &on);
        step(key, selector, r, [&] { return setter(on); });
    };

    boolKey("DirAdc", ZTChannel::kSelectDirectAdc, [&](bool on) { return ch->SetDirectAdc(on); });
    int16_t range = 0;
    // The index counts through the whole table, not through the rows of the range list.
    const Read rangeRead = ReadKey(ctx.node, "Range", &range, [&](int16_t v) {
        return table && v >= 0 && static_cast<uint32_t>(v) < table->count;
    });
    step("Range", ZTChannel::kSelectRange, rangeRead, [&] { return ch->SetRangeIndex(range); });
    int32_t offset = 0;
    const Read offsetRead = ReadKey(ctx.node, "Offset", &offset);
    step("Offset", ZTChannel::kSelectOffset, offsetRead, [&] { return ch->SetDcOffset(offset); });
    uint32_t impedance = 0;
    const Read impedanceRead =
        ReadKey(ctx.node, "Impedance", &impedance, [](uint32_t v) { return v == 50 || v == 1000000; });
    step("Impedance", ZTChannel::kSelectImpedance, impedanceRead,
         [&] { return ch->SetImpedance(static_cast<int>(impedance)); });
    uint32_t coupling = 0;
    // 1 is DC and 2 is AC, as the range masks and the coupling text read them.
    const Read couplingRead = ReadKey(ctx.node, "Coupling", &coupling, [](uint32_t v) { return v == 1 || v == 2; });
    step("Coupling", ZTChannel::kSelectCoupling, couplingRead,
         [&] { return ch->SetCoupling(static_cast<int>(coupling)); });
    boolKey("DiffInput", ZTChannel::kSelectDiffInput, [&](bool on) { return ch->SetDifferentialInput(on); });
    boolKey("Filter", ZTChannel::kSelectFilter, [&](bool on) { return ch->SetFilter(on); });
    // Answers true because the setter's own result is not looked at: a well-formed value counts as
    // accepted.
    boolKey("Invert", ZTChannel::kSelectInvert, [&](bool on) {
        ch->SetInvert(on);
        return true;
    });
    // Refreshed once, after every key has been applied or defaulted.
    if (IZTChannelPropertyBar* bar = ch->GetPropertyBar())
        bar->RefreshInputPage();
    ctx.channel = ch;
    return ZTChannel::kRestored;
}

int16_t ReadSubRange(RestoreContext& ctx)
{
    std::string sourceName;
    if (!RequireText(ctx, "Source", &sourceName))
        return ZTChannel::kRestoreKeyMissing;
    // Both conditions are checked before the number and source, and well before the channel is
    // made. A condition missing from the node passes this test.
    for (const char* key : {"StartCond", "FinishCond"})
        if (AnyMalformed(Child(ctx.node, key))) {
            Report(ctx.label, key, ctx.node);
            return ZTChannel::kRestoreFailed;
        }
    int16_t result = 0;
    ZTChannel* source = NumberAndSource(ctx, sourceName, "Source", &result);
    if (!source)
        return result;
    ZTSubRangeCondition start;
    ZTSubRangeCondition finish;
    start.Restore(Child(ctx.node, "StartCond"));
    finish.Restore(Child(ctx.node, "FinishCond"));
    return AddMade(ctx, new ZTChannel(source, ctx.system, start, finish), ZTSystem::kFirstDisplay);
}

int16_t ReadMath(RestoreContext& ctx)
{
    std::string name1;
    std::string name2;
    // Both names must be stored, also for an operation on one source, where SaveSettings writes
    // "None" for the second.
    if (!RequireText(ctx, "Source1", &name1) || !RequireText(ctx, "Source2", &name2))
        return ZTChannel::kRestoreKeyMissing;
    int16_t opcode = 0;
    if (ReadKey(ctx.node, "OpCode", &opcode, [](int16_t v) {
            return v >= ZTChannel::kMathOpcodeFirst && v <= ZTChannel::kMathOpcodeLast;
        }) != Read::Value) {
        Report(ctx.label, "OpCode", ctx.node);
        return ZTChannel::kRestoreFailed;
    }
    int16_t result = 0;
    ZTChannel* source1 = NumberAndSource(ctx, name1, "Source1", &result);
    if (!source1)
        return result;
    // Stays null for "None". When the second source has to wait, the whole node waits; nothing has
    // been made by then that would need undoing.
    ZTChannel* source2 = nullptr;
    if (name2 != "None" && !(source2 = FindSource(ctx, name2, "Source2", &result)))
        return result;
    return AddMade(ctx, new ZTChannel(source1, ctx.system, opcode, source2), ZTSystem::kFirstDisplay);
}

int16_t ReadFile(RestoreContext& ctx)
{
    std::string path;
    if (!RequireText(ctx, "Filename", &path))
        return ZTChannel::kRestoreKeyMissing;
    // The number is tested before the file is opened or a part chosen, so the user is not asked
    // about a channel that could not be added. An empty path fails without a message.
    if (path.empty() || !CheckFreeNumber(ctx))
        return ZTChannel::kRestoreFailed;
    ZTPartialLoadSelection part;
    const ZTSignalFilePart answer = ZTChooseSignalFilePart(path, &part);
    if (answer == ZTSignalFilePart::Cancelled)
        return ZTChannel::kRestoreFailed;
    if (answer == ZTSignalFilePart::NotSignalFile) {
        // The probe answers a missing file and a foreign one alike: tell them apart for the user.
        std::string message;
        if (IsReadableRegularFile(path)) {
            message = Text(kStrNotSignalFile, "<%s> is not a Zentrav signal file.");
            // The marker is replaced in the string and no printf is used, so a percent sign in the
            // path is never read as a format.
            if (size_t at = message.find("%s"); at != std::string::npos)
                message.replace(at, 2, path);
        } else {
            message = Text(kStrCannotOpenFile, "Cannot open %1 file.");
            if (size_t at = message.find("%1"); at != std::string::npos)
                message.replace(at, 2, path);
        }
        zt::ui::messageBox(message);
        return ZTChannel::kRestoreFailed;
    }
    return AddMade(ctx,
                   new ZTChannel(ctx.system, path, part.firstRecord, part.recordCount, part.preTrigger,
                                 part.postTrigger),
                   ZTSystem::kFirstDisplay);
}

int16_t ReadAverage(RestoreContext& ctx)
{
    std::string sourceName;
    if (!RequireText(ctx, "Source", &sourceName))
        return ZTChannel::kRestoreKeyMissing;
    const ZTCompositeSettingValue* avg = Child(ctx.node, "AvgParam");
    ZTControlVertAvgInfo info(avg);
    // Names the first thing wrong, in this order: a malformed entry anywhere in the group, a
    // method other than 0 or 1, then an acquisition count of 0. That name goes into the message.
    const char* bad = AnyMalformed(avg)                                ? "AvgParam"
                      : (info.AverageMethod != 0 && info.AverageMethod != 1) ? "AverageMethod"
                      : info.NumAcq == 0                               ? "NumAcq"
                                                                       : nullptr;
    if (bad) {
        Report(ctx.label, bad, ctx.node);
        return ZTChannel::kRestoreFailed;
    }
    int16_t result = 0;
    ZTChannel* source = NumberAndSource(ctx, sourceName, "Source", &result);
    if (!source)
        return result;
    return AddMade(ctx, new ZTChannel(source, ctx.system, info), ZTSystem::kFirstDisplay);
}

int16_t ReadZoom(RestoreContext& ctx)
{
    int32_t numberInCard = 0;
    int32_t zoomNumber = 0;
    ReadKey(ctx.node, "ZoomNumberInCard", &numberInCard);
    ReadKey(ctx.node, "ZoomNumber", &zoomNumber);
    ZTCard* card = ctx.system->GetCard();
    IDirectZentravControl* control = card ? card->GetControl() : nullptr;
    // The channel within the card counts from 1, the zoom window from 0 up to kZoomWindows - 1.
    // Both are checked before they are cast to unsigned, where a negative number would turn into a
    // large one.
    if (!control || numberInCard < 1 || numberInCard > card->GetChannelCount() || zoomNumber < 0 ||
        zoomNumber >= static_cast<int32_t>(IDirectZentravControl::kZoomWindows))
        return ZTChannel::kRestoreFailed;
    control->CreateZoomBuffer(static_cast<uint32_t>(zoomNumber), static_cast<uint32_t>(numberInCard));
    ZTZoomCondition condition{};
    // Only the answer counts: without a condition for this window there is nothing to restore. The
    // copy itself is not used further.
    if (!control->CopyZoomCondition(static_cast<uint32_t>(zoomNumber), condition))
        return ZTChannel::kRestoreFailed;
    if (!CheckFreeNumber(ctx))
        return ZTChannel::kRestoreFailed;
    // Unlike the other made channels, this one is added with kNoView. Its failure is told by a
    // message box and not through the restore-error report.
    const int16_t result = AddMade(ctx, new ZTChannel(card, numberInCard, zoomNumber), ZTSystem::kNoView);
    if (result != ZTChannel::kRestored)
        zt::ui::messageBox(Text(kZTStrCannotLoadChannel, "Cannot load channel."));
    return result;
}

// The playback channels over a set of files read their own keys.
template <int16_t (*Restore)(ZTCompositeSettingValue*, ZTSystem*, ZTChannel**)>
int16_t ReadMultiFile(RestoreContext& ctx)
{
    // The reader to call is a template argument, so each instance is a plain function that fits
    // the kReaders table.
    if (!CheckFreeNumber(ctx))
        return ZTChannel::kRestoreFailed;
    return Restore(ctx.node, ctx.system, &ctx.channel);
}

// One row per channel kind, matched against the stored "Type".
struct KindReader {
    int32_t kind;
    // Appended to the label: "Channel 3" gives "Channel 3: Restoring math channel".
    const char* progress;
    // Runs after number and kind were checked. A reader that answers kRestored must have set the
    // context's channel, or RestoreFromNode turns the answer into a failure.
    int16_t (*read)(RestoreContext&);
};

// A stored kind without a row here is reported as a bad "Type" and fails. A new kind needs a row,
// its own keys in SaveSettings and those keys in DeclareSettings.
constexpr KindReader kReaders[] = {
    {ZTChannel::kKindHardware, ": Restoring hardware channel", ReadHardware},
    {ZTChannel::kKindSubRange, ": Restoring sub-channel", ReadSubRange},
    {ZTChannel::kKindMath, ": Restoring math channel", ReadMath},
    {ZTChannel::kKindFile, ": Restoring file channel", ReadFile},
    {ZTChannel::kKindAverage, ": Restoring average channel", ReadAverage},
    {ZTChannel::kKindAutoSavePlayback, ": Restoring AutoSave channel", ReadMultiFile<ZTChannel83DosFlat::RestoreFromSettings>},
    {ZTChannel::kKindZoom, ": Restoring Zoom channel", ReadZoom},
    {ZTChannel::kKindSplitFilePlayback, ": Restoring Multi File channel",
     ReadMultiFile<ZTChannelLongNameTree::RestoreFromSettings>},
};

// ---- writing -------------------------------------------------------------------------------------

template <typename Leaf, typename T>
void Put(ZTCompositeSettingValue* node, const char* key, T value, void (ZTBaseSettingValue::*set)(const T*))
{
    // The leaf is given its parent on construction and is reached through the tree from then on;
    // no pointer to it is kept here. The setter is a member of the base class, which lets one
    // template serve the different leaf types.
    auto* leaf = new Leaf(node, key);
    (leaf->*set)(&value);
}

void PutShort(ZTCompositeSettingValue* n, const char* k, int16_t v)
{
    Put<ZTShortSettingValue>(n, k, v, &ZTBaseSettingValue::SetShort);
}
void PutUInt(ZTCompositeSettingValue* n, const char* k, uint32_t v)
{
    Put<ZTUIntSettingValue>(n, k, v, &ZTBaseSettingValue::SetUInt);
}
void PutInt(ZTCompositeSettingValue* n, const char* k, int32_t v)
{
    Put<ZTIntSettingValue>(n, k, v, &ZTBaseSettingValue::SetInt);
}
void PutBool(ZTCompositeSettingValue* n, const char* k, bool v)
{
    Put<ZTBoolSettingValue>(n, k, v, &ZTBaseSettingValue::SetBool);
}
void PutString(ZTCompositeSettingValue* n, const char* k, const std::string& v)
{
    (new ZTStringSettingValue(n, k))->SetString(&v);
}

} // namespace

// ---- the channel's side ----------------------------------------------------------------------------

int ZTChannel::GetSavedRangeIndex() const
{
    const _InputRangeTable* t = CurrentTable();
    const uint32_t impedanceMask = m_impedance == 50 ? kFlags50Ohm : kFlags1MOhm;
    const uint32_t couplingMask = m_coupling == 2 ? kFlagsAc : kFlagsDc;
    const uint32_t configured = ConfiguredRange();
    // Stays 0 when no entry fits the configured range, impedance and coupling. There is no break,
    // so the last of several fitting entries wins.
    int found = 0;
    for (uint32_t i = 0; t && i < t->count; ++i) {
        const InputRangeEntry& e = t->entries[i];
        if (e.millivolts == configured && (e.flags & impedanceMask) && (e.flags & couplingMask))
            found = static_cast<int>(i);
    }
    return found;
}

void ZTChannel::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    auto* node = new ZTCompositeSettingValue(ChannelNodeName(index), parent);
    // "Name" holds the channel's number, not its text; the restore builds the "Ch 05" form from
    // it.
    PutShort(node, "Name", static_cast<int16_t>(GetNumber()));
    PutShort(node, "Type", static_cast<int16_t>(m_kind));
    PutUInt(node, "Color", m_color);
    PutString(node, "EngUnits", m_units);
    (new ZTDoubleSettingValue(node, "Units", DBL_MAX))->SetDouble(&m_unitFactor);
    switch (m_kind) {
    case kKindHardware:
        PutShort(node, "Range", static_cast<int16_t>(GetSavedRangeIndex()));
        PutUInt(node, "Impedance", ConfiguredImpedance());
        // The configured offset: the data's cached one is negated for an inverted input and stale
        // until the next capture, so it would not restore what the user set.
        PutInt(node, "Offset", GetDcOffset());
        // Only the coupling bits are stored, as the restore accepts no value but 1 or 2.
        PutUInt(node, "Coupling", ConfigWord() & kConfigCouplingMask);
        PutBool(node, "DiffInput", (ConfigWord() & kConfigDifferential) != 0);
        PutBool(node, "Filter", ConfiguredFilter() != 0);
        PutBool(node, "Invert", m_invert);
        PutBool(node, "DirAdc", IsDirectAdc());
        break;
    case kKindSubRange:
        // Sources are stored by name and looked up by name on restore, so they need not come first
        // in the settings. A channel without a source stores an empty name.
        PutString(node, "Source", m_source1 ? m_source1->m_name : std::string());
        if (m_startCondition)
            m_startCondition->Save(new ZTCompositeSettingValue("StartCond", node));
        if (m_endCondition)
            m_endCondition->Save(new ZTCompositeSettingValue("FinishCond", node));
        break;
    case kKindMath:
        PutShort(node, "OpCode", static_cast<int16_t>(m_mathOpcode));
        PutString(node, "Source1", m_source1 ? m_source1->m_name : std::string());
        // ReadMath takes "None" as no second source; an empty text would be searched for as a
        // channel name.
        PutString(node, "Source2", m_source2 ? m_source2->m_name : std::string("None"));
        break;
    case kKindFile:
        PutString(node, "Filename", m_fileName);
        break;
    case kKindAverage:
        PutString(node, "Source", m_source1 ? m_source1->m_name : std::string());
        // The parameters come from the averaging buffer. With another buffer, or when it has no
        // request to give, the node gets no "AvgParam".
        if (auto* avg = dynamic_cast<ZTAvgBuffer*>(m_buffer.get())) {
            ZTControlVertAvgInfo info;
            if (avg->GetRequested(info))
                info.SaveSettings(new ZTCompositeSettingValue("AvgParam", node));
        }
        break;
    case kKindZoom:
        PutInt(node, "ZoomNumberInCard", m_boardChannelNumber);
        PutInt(node, "ZoomNumber", m_zoomNumber);
        break;
    // Other kinds get just the common keys from this method.
    default:
        break;
    }
}

void ZTChannel::DeclareSettings(ZTCompositeSettingValue* parent, int index)
{
    // The kind is not known until "Type" has been read, so the keys of all kinds are declared in
    // every node. Each leaf type must match the one SaveSettings writes; a key added there needs
    // its line here as well.
    auto* node = new ZTCompositeSettingValue(ChannelNodeName(index), parent);
    new ZTShortSettingValue(node, "Name");
    new ZTShortSettingValue(node, "Type");
    new ZTUIntSettingValue(node, "Color");
    new ZTStringSettingValue(node, "EngUnits");
    new ZTDoubleSettingValue(node, "Units", DBL_MAX);
    new ZTShortSettingValue(node, "Range");
    new ZTIntSettingValue(node, "Offset");
    new ZTUIntSettingValue(node, "Impedance");
    new ZTUIntSettingValue(node, "Coupling");
    for (const char* key : {"DiffInput", "Filter", "Invert", "DirAdc"})
        new ZTBoolSettingValue(node, key);
    new ZTStringSettingValue(node, "Filename");
    new ZTShortSettingValue(node, "OpCode");
    new ZTStringSettingValue(node, "Source1");
    new ZTStringSettingValue(node, "Source2");
    new ZTIntSettingValue(node, "ZoomNumberInCard");
    new ZTIntSettingValue(node, "ZoomNumber");
    new ZTStringSettingValue(node, "Source");
    // The multiple-file playback channels' keys.
    new ZTStringSettingValue(node, "InitialName");
    new ZTStringSettingValue(node, "AsPath");
    new ZTStringSettingValue(node, "Mask");
    new ZTStringSettingValue(node, "SplitPath");
    new ZTStringSettingValue(node, "Seperator");
    ZTSubRangeCondition::DeclareSettings(new ZTCompositeSettingValue("StartCond", node));
    ZTSubRangeCondition::DeclareSettings(new ZTCompositeSettingValue("FinishCond", node));
    ZTControlVertAvgInfo::DeclareSettings(new ZTCompositeSettingValue("AvgParam", node));
}

int16_t ZTChannel::RestoreFromSlot(int index, ZTCompositeSettingValue* systemNode, ZTSystem* system)
{
    const std::string name = ChannelNodeName(index);
    for (int32_t i = 0; systemNode && i < systemNode->GetCount(); ++i) {
        auto* node = dynamic_cast<ZTCompositeSettingValue*>(systemNode->GetItemAt(i));
        // Declared nodes exist whether or not anything was stored for them, so IsRestored picks
        // those that received data. The first match is used, as a first pass.
        if (node && node->IsRestored() && node->GetName() == name)
            return RestoreFromNode(node, system, true);
    }
    // No stored node for this slot, which is an empty slot and not a failure; nothing is reported.
    return 0;
}

int16_t ZTChannel::RestoreFromNode(ZTCompositeSettingValue* node, ZTSystem* system, bool firstPass)
{
    if (!node || !system)
        return kRestoreFailed;
    int16_t number = 0;
    const Read nameRead = ReadKey(node, "Name", &number);
    // Built before the checks so that their messages can carry the label. Without a stored number
    // the plain word "Channel" is used instead.
    RestoreContext ctx{node, system, firstPass, number, Printf("Channel %i", number)};
    if (nameRead == Read::Absent) {
        Report("Channel", "Name", node);
        return kRestoreKeyMissing;
    }
    if (nameRead == Read::Malformed || number < 1 || number > kMaxChannelNumber) {
        Report(ctx.label, "Name", node);
        return kRestoreFailed;
    }
    int16_t kind = 0;
    if (ReadKey(node, "Type", &kind) == Read::Absent) {
        Report(ctx.label, "Type", node);
        return kRestoreKeyMissing;
    }
    const KindReader* reader = nullptr;
    // A malformed "Type" matches no row, so it ends in the same report as an unknown kind. The
    // item exists here, since an absent key has already returned.
    for (const KindReader& r : kReaders)
        if (r.kind == kind && !node->GetRestoredItem("Type")->IsMalformed())
            reader = &r;
    if (!reader) {
        Report(ctx.label, "Type", node);
        return kRestoreFailed;
    }
    Progress(ctx.label + reader->progress);
    const int16_t result = reader->read(ctx);
    // The node is listed on the first pass only; on later passes it is in the system's list
    // already.
    if (result == kRestoreWaiting) {
        const std::string name = ChannelName(number);
        if (firstPass)
            system->AddRestoreWaiting(name, node);
        return kRestoreWaiting;
    }
    // The playback reader's failure gets this message in addition to whatever it reported itself.
    if (kind == kKindSplitFilePlayback && (result != kRestored || !ctx.channel))
        ZTGetSystemServices().HandleRestoreError(ctx.label + " - Could not restore Multi File channel", node);
    if (result != kRestored || !ctx.channel)
        return result == kRestored ? kRestoreFailed : result;

    // The channel is in the system from here on, so trouble with the keys below leads to defaults
    // and no longer to a failed restore.
    ZTChannel* ch = ctx.channel;
    uint32_t color = 0;
    // A missing or malformed color is passed over without a report, and the channel keeps the one
    // it has.
    if (!ctx.allDefaulted && ReadKey(node, "Color", &color) == Read::Value) {
        Progress(ctx.label + ": Restoring channel color");
        ch->SetColor(color, false);
    }
    if (!ctx.allDefaulted) {
        double factor = 0.0;
        // UsableUnitFactor refuses zero, infinities, NaN and DBL_MAX. Such a factor goes to the
        // operator, while an absent one gets the default without a question.
        const Read r = ReadKey(node, "Units", &factor, UsableUnitFactor);
        const ZTRestoreDefaultInfo info{ctx.label, "Units", kSelectUnitFactor, node};
        if (r == Read::Value)
            ch->SetUnitFactor(factor);
        else if (r == Read::Absent)
            ch->RestoreUnitDefaults(info);
        else
            ctx.allDefaulted = ch->ReportRestoreFailure(info);
    }
    // Tested again because the factor above may just have led to all defaults, which set the unit
    // text too. A malformed text here gets the default without asking.
    if (!ctx.allDefaulted) {
        std::string units;
        if (ReadKey(node, "EngUnits", &units) == Read::Value)
            ch->SetUnits(units);
        else
            ch->RestoreUnitDefaults({ctx.label, "EngUnits", kSelectUnits, node});
    }
    return kRestored;
}

void ZTChannel::ReportWaitingChannels(ZTSystem* system)
{
    if (!system)
        return;
    // Meant for after the last pass: what is still in the map never found its source.
    for (const auto& [name, node] : system->GetRestoreMap()) {
        int16_t number = 0;
        ReadKey(node, "Name", &number);
        // The first source key whose channel is not there.
        const char* key = "Source";
        // "None" names no channel and is skipped. A sub-range or average node stores neither key,
        // so the message names "Source".
        for (const char* k : {"Source1", "Source2"}) {
            std::string source;
            if (ReadKey(node, k, &source) == Read::Value && source != "None" && !system->FindChannel(source)) {
                key = k;
                break;
            }
        }
        Report(Printf("Channel %i", number), key, node);
    }
}

void ZTChannel::RestoreDefaultValues()
{
    // No node stands behind this call, so the selector alone decides: every hardware setting and
    // both unit settings are reset.
    const ZTRestoreDefaultInfo info{"Channel", "All", kSelectAll, nullptr};
    RestoreDefault(info);
    RestoreUnitDefaults(info);
}

void ZTChannel::RestoreDefault(const ZTRestoreDefaultInfo& info)
{
    // Only a hardware channel with a working card has these settings; for other kinds the call
    // does nothing, and their units are reset by RestoreUnitDefaults.
    if (m_kind != kKindHardware || !m_card || !m_card->GetControl())
        return;
    DrevikChannelConfig def{};
    const ZTBoardConfig* defaults = m_card->GetDefaultConfig();
    if (!defaults || m_boardChannelNumber < 1 || !defaults->GetChannel(static_cast<uint32_t>(m_boardChannelNumber), def))
        return;
    const bool all = info.selector == kSelectAll;
    // Answers whether the setting is asked for and, if so, shows its name. With kSelectAll the
    // name comes from the argument, as info.key is the same for all of them.
    auto wanted = [&](int selector, const char* key) {
        if (!all && info.selector != selector)
            return false;
        Progress(info.context + ": Restoring default value for " + (all ? std::string(key) : info.key));
        return true;
    };
    if (wanted(kSelectRange, "Range")) {
        const _InputRangeTable* t = CurrentTable();
        // Takes the first entry with the default millivolts; without a match the range stays as it
        // is.
        for (uint32_t i = 0; t && i < t->count; ++i)
            if (t->entries[i].millivolts == def.rangeMv) {
                SetRangeIndex(static_cast<int>(i));
                break;
            }
    }
    // Offset, inversion and direct ADC have fixed defaults of 0 and off. The other settings take
    // theirs from the card's default configuration.
    if (wanted(kSelectOffset, "Offset"))
        SetDcOffset(0);
    if (wanted(kSelectImpedance, "Impedance"))
        SetImpedance(static_cast<int>(def.impedance));
    if (wanted(kSelectCoupling, "Coupling"))
        SetCoupling(static_cast<int>(def.config & kConfigCouplingMask));
    if (wanted(kSelectDiffInput, "DiffInput"))
        SetDifferentialInput((def.config & kConfigDifferential) != 0);
    if (wanted(kSelectFilter, "Filter"))
        SetFilter(def.filter != 0);
    if (wanted(kSelectInvert, "Invert"))
        SetInvert(false);
    if (wanted(kSelectDirectAdc, "DirAdc"))
        SetDirectAdc(false);
}

void ZTChannel::RestoreUnitDefaults(const ZTRestoreDefaultInfo& info)
{
    // Works for every kind of channel. A selector for another setting changes nothing here.
    if (info.selector == kSelectUnits || info.selector == kSelectAll)
        SetUnits("Volts");
    if (info.selector == kSelectUnitFactor || info.selector == kSelectAll)
        SetUnitFactor(1.0);
}

bool ZTChannel::ReportRestoreFailure(const ZTRestoreDefaultInfo& info)
{
    const int answer = Report(info.context, info.key, info.node);
    // Answer 2 resets this one setting and lets the restore go on with the next key.
    if (answer == 2) {
        if (info.selector == kSelectUnits || info.selector == kSelectUnitFactor)
            RestoreUnitDefaults(info);
        else
            RestoreDefault(info);
        return false;
    }
    // Answer 1 resets everything. The selector is replaced by kSelectAll because both methods go
    // by it, and true tells the caller to skip the remaining stored keys. Any other answer leaves
    // the setting as it is and goes on.
    if (answer == 1) {
        const ZTRestoreDefaultInfo all{info.context, info.key, kSelectAll, info.node};
        RestoreDefault(all);
        RestoreUnitDefaults(all);
        return true;
    }
    return false;
}

// ---- the standard services' restore calls ---------------------------------------------------------

void IZTSystemServices::SetRestoreProgressText(const std::string&) {}

int IZTSystemServices::HandleRestoreError(const std::string& message, const ZTCompositeSettingValue*)
{
    zt::win::debugOutput(message + "\n");
    // With the standard services nobody is asked: the message goes to the debug output, and 2
    // means a default for this setting alone.
    return 2;
}

// The standard services offer no choice of a part: the answer is false and the selection stays
// untouched.
bool IZTSystemServices::RunPartialLoad(int32_t, int64_t, int64_t, ZTPartialLoadSelection*) { return false; }
