// The application's options and the whole configuration: Save Setup, Load Setup, the last
// configuration in the registry store, and the restore's progress and error reporting.
#include "shell/ZTApplication.h"

#include <QToolBar>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "model/SettingLayout.h"
#include "model/SetupConfiguration.h"
#include "model/SettingValue.h"
#include "model/ZTCard.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "model/ZTUpdateHint.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTRestoreDialogs.h"
#include "ui/controlbar.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/profile.h"
#include "win/sinks.h"

namespace {

namespace common = zt::layout::common;

// This folder and the two below are relative paths, so they resolve against the process's current
// directory, not the program's own folder.
constexpr char kSignalFolder[] = ".\\Signal Files"; // string 33064
constexpr char kAutoSaveFolder[] = ".\\Autosave";   // string 33070
constexpr char kUserFolder[] = ".\\User";           // string 33117
constexpr char kSetupFilter[] = "Setup files (*.ini)"; // string 33135
constexpr char kSetupExtension[] = "ini";             // string 33136
constexpr char kBuildingTree[] = "Building configuration tree.\nThis may take a few moments.";
// The %s takes the card name of a system that got no stored node; ApplySetup formats it into a
// fixed buffer.
constexpr char kNoSystemSettings[] =
    "Configuration information does not contain settings for the %s system.\nDefault settings will be restored."; // 33137
constexpr uint32_t kDefaultPlayBackDelay = 200;
// In bytes: 128 * 1024 * 1024 = 134217728.
constexpr int64_t kDefaultBufferSize = 134217728;

// Counts one setup operation for as long as it runs.
struct BusyScope {
    // A count and not a flag, because scopes nest: OnLoadSetup holds one while ApplySetup takes
    // another, and the end of the inner one must not mark the application idle. Held by reference,
    // so the counter must outlive the scope.
    int& count;
    explicit BusyScope(int& c) : count(c) { ++count; }
    ~BusyScope() { --count; }
};

template <class T>
T* Leaf(ZTCompositeSettingValue* root, const char* key)
{
    // The leaf is created under its parent node, and most callers drop the returned pointer;
    // afterwards the leaf is reached through the tree by its key.
    return new T(root, key);
}

// The stored SystemCount as a decimal number (a sign and digits, as a profile reader takes it);
// none when the storage has no text for it.
std::optional<long long> StoredSystemCount(ZTPersistentSettingStorage* storage)
{
    if (!storage)
        return std::nullopt;
    const std::string text = storage->Read(zt::layout::kRootApplication, zt::layout::kKeySystemCount);
    // Blank text counts as no count at all, which callers treat differently from a stored 0.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return std::nullopt;
    errno = 0;
    // Reading stops at the first character that is no digit: "12abc" gives 12 and "abc" gives 0. A
    // number too large for the type comes back as the type's limit, so callers must clamp the
    // result before using it as a bound.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value;
}

zt::ui::FileDialogRequest SetupFileRequest(bool save, const std::string& folder)
{
    zt::ui::FileDialogRequest request;
    request.save = save;
    // The dialog's pattern is built from the extension, here "*.ini", so the filter and the
    // default extension cannot drift apart.
    request.filters = {{kSetupFilter, {std::string("*.") + kSetupExtension}}};
    request.defaultExtension = kSetupExtension;
    request.initialFolder = folder;
    request.overwritePrompt = true;
    return request;
}

std::string FolderOf(const std::string& path)
{
    // A bare file name has no parent and gives an empty string; "C:/data/a.ini" gives "C:/data".
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

// ---- options -------------------------------------------------------------------------------------

void ZTApplication::SetPlayBackDelay(uint32_t ms)
{
    // Only the upper end needs a check because the value is unsigned. RestoreCommon compares the
    // stored delay with the member afterwards to learn whether it was cut.
    playBackDelay_ = std::min(ms, kMaxPlayBackDelayMs);
}

void ZTApplication::SetShowToolTip(bool on)
{
    // An unchanged value returns before the loop, so no system's views are updated for nothing.
    if (on == showToolTip_)
        return;
    showToolTip_ = on;
    // The views read the new value from the view services: the hint's object is the model object
    // a view may look at, never a number.
    for (ZTSystem* system : GetSystems())
        system->updateAllViews(nullptr, ZT_HINT_DISPLAY_OPTION, nullptr);
}

void ZTApplication::RestoreDefaultSettings()
{
    // ApplySetup runs this before it reads any key, so an option set here that the setup lacks
    // ends at its default and not at the value of the previous configuration.
    defaultSavePath_ = kSignalFolder;
    defaultLoadPath_ = kSignalFolder;
    autoSavePath_ = kAutoSaveFolder;
    userConfigPath_ = kUserFolder;
    smartTab_ = true;
    showToolTip_ = true; // stored only: the views learn it from the restored value
    playBackDelay_ = kDefaultPlayBackDelay;
    // The highest of the values 0 to 2 that RestoreCommon accepts for this key.
    defaultTraceAlignment_ = 2;
    services_->SetDefaultDecimMethod(0);
    restoreFromDeep_ = false;
    services_->SetDMBufferSize(kDefaultBufferSize);
    services_->SetAlwaysAbort(false);
    services_->SetNoDialog(false);
}

void ZTApplication::RestoreAllSystemDefaults()
{
    // Used when a restore ended with an answer other than success: RestoreLastConfiguration calls
    // it directly, and the load command reaches it through RunLoadSetup(true).
    RestoreDefaultSettings();
    // A stopped restore leaves systems half restored; each goes back to its defaults whole.
    for (ZTSystem* system : GetSystems()) {
        // Channels go first, so that the defaults are set on an empty system; the capture mode is
        // applied last, from the values just restored.
        system->ClearChannels();
        system->RestoreDefaultValues();
        system->ApplyCaptureMode();
    }
}

// ---- save ----------------------------------------------------------------------------------------

void ZTApplication::SaveCommon(ZTCompositeSettingValue* root)
{
    // The keys and leaf kinds here must match those in DeclareSettings, which builds the same node
    // for reading. A new option needs a line in both and a read in RestoreCommon, or in ApplySetup
    // for the state of the window.
    auto* node = new ZTCompositeSettingValue(zt::layout::kNodeCommon, root);
    const auto str = [&](const char* key, const std::string& v) { Leaf<ZTStringSettingValue>(node, key)->SetString(&v); };
    const auto flag = [&](const char* key, bool v) { Leaf<ZTBoolSettingValue>(node, key)->SetBool(&v); };
    const auto int32 = [&](const char* key, int32_t v) { Leaf<ZTIntSettingValue>(node, key)->SetInt(&v); };
    // Without a frame, or without the bar in it, the state is saved as not shown.
    const auto barShown = [&](ZTMainFrame::Bar which) {
        zt::ui::ControlBar* bar = frame_ ? frame_->GetBar(which) : nullptr;
        return bar && bar->isVisible();
    };
    str(common::kUserConfigPath, userConfigPath_);
    str(common::kDefaultLoadPath, defaultLoadPath_);
    str(common::kDefaultSavePath, defaultSavePath_);
    str(common::kAutoSavePath, autoSavePath_);
    flag(common::kSmartTab, smartTab_);
    flag(common::kRestoreFromDeep, restoreFromDeep_);
    flag(common::kShowToolTip, showToolTip_);
    Leaf<ZTUIntSettingValue>(node, common::kPlayBackDelay)->SetUInt(&playBackDelay_);
    // Narrowed into a local first, because the leaf takes the address of a 16-bit value.
    const auto alignment = static_cast<int16_t>(defaultTraceAlignment_);
    Leaf<ZTShortSettingValue>(node, common::kDefaultTraceAlignment)->SetShort(&alignment);
    const auto decim = static_cast<int16_t>(services_->GetDefaultDecimMethod());
    Leaf<ZTShortSettingValue>(node, common::kDefaultDecimMethod)->SetShort(&decim);
    const int64_t buffer = services_->GetDMBufferSize();
    Leaf<ZTInt64SettingValue>(node, common::kBufferSize)->SetInt64(&buffer);
    flag(common::kNoDialog, services_->GetNoDialog());
    flag(common::kAlwaysAbort, services_->GetAlwaysAbort());
    flag(common::kFullScreen, frame_ && frame_->IsFullScreen());
    flag(common::kInfoView, barShown(ZTMainFrame::kInfoBar));
    flag(common::kSystemsCtrl, barShown(ZTMainFrame::kSystemBar));
    flag(common::kDisplaysCtrl, barShown(ZTMainFrame::kDisplayBar));
    flag(common::kChannelsCtrl, barShown(ZTMainFrame::kChannelBar));
    QToolBar* toolBar = frame_ ? frame_->GetMainToolBar() : nullptr;
    // Qt reports a widget as not visible while its window is hidden, so the toolbar's state is
    // only meaningful if the save runs while the main window is still shown.
    flag(common::kToolbar, toolBar && toolBar->isVisible());
    int32(common::kCursorHPrecision, cursorHPrecision_);
    int32(common::kCursorVPrecision, cursorVPrecision_);
    int32(common::kFftHPrecision, fftHPrecision_);
    int32(common::kFftVPrecision, fftVPrecision_);
    int32(common::kParameterPrecision, parameterPrecision_);
}

void ZTApplication::SaveSetup(const std::string& path, bool toRegistry)
{
    // The path is ignored when saving to the registry.
    ZTSetupConfiguration cfg(toRegistry ? std::string() : path, zt::layout::kRootApplication);
    ZTCompositeSettingValue* root = cfg.GetRoot();
    SaveCommon(root);
    // The counter serves as both node index and total: three systems are saved as 0, 1 and 2, and
    // it ends at 3. That is why SystemCount is written after the loop.
    int16_t count = 0;
    for (ZTSystem* system : GetSystems())
        system->SaveSettings(root, count++);
    Leaf<ZTShortSettingValue>(root, zt::layout::kKeySystemCount)->SetShort(&count);
    // The last configuration is written at exit, where nobody could act on a message.
    if (!cfg.Save() && !toRegistry)
        zt::ui::messageBox("The setup could not be saved to " + path + ".", {}, zt::ui::BoxButtons::Ok,
                           zt::ui::BoxIcon::Warning);
}

// ---- restore -------------------------------------------------------------------------------------

int ZTApplication::DeclareSettings(ZTCompositeSettingValue* root, ZTPersistentSettingStorage* storage)
{
    // Builds the tree of leaves that a later Load fills in; ReadSetup calls it before loading. The
    // result is the number of system positions considered, including those skipped below because
    // the storage has no such section.
    SetRestoreProgressText(kBuildingTree);
    auto* node = new ZTCompositeSettingValue(zt::layout::kNodeCommon, root);
    for (const char* key : {common::kUserConfigPath, common::kDefaultLoadPath, common::kDefaultSavePath,
                            common::kAutoSavePath})
        Leaf<ZTStringSettingValue>(node, key);
    for (const char* key : {common::kSmartTab, common::kRestoreFromDeep, common::kShowToolTip})
        Leaf<ZTBoolSettingValue>(node, key);
    Leaf<ZTUIntSettingValue>(node, common::kPlayBackDelay);
    Leaf<ZTShortSettingValue>(node, common::kDefaultTraceAlignment);
    Leaf<ZTShortSettingValue>(node, common::kDefaultDecimMethod);
    Leaf<ZTInt64SettingValue>(node, common::kBufferSize);
    for (const char* key : {common::kNoDialog, common::kAlwaysAbort, common::kFullScreen, common::kInfoView,
                            common::kSystemsCtrl, common::kDisplaysCtrl, common::kChannelsCtrl, common::kToolbar})
        Leaf<ZTBoolSettingValue>(node, key);
    for (const char* key : {common::kCursorHPrecision, common::kCursorVPrecision, common::kFftHPrecision,
                            common::kFftVPrecision, common::kParameterPrecision})
        Leaf<ZTIntSettingValue>(node, key);
    Leaf<ZTShortSettingValue>(root, zt::layout::kKeySystemCount);

    // The stored count bounds a loop of outside input: at most kMaxSetupSystems nodes.
    const long long open = static_cast<long long>(GetSystems().size());
    // With no stored count, the number of open systems is tried instead; the section check below
    // still drops positions the storage does not hold.
    long long count = StoredSystemCount(storage).value_or(open);
    // For the registry a stored 0 is handled like a missing count: with two open systems,
    // positions 0 and 1 are probed. A setup file that says 0 gets no system nodes. The cast gives
    // null for a null storage, so that case falls through.
    if (count == 0 && dynamic_cast<ZTRegSettingStorage*>(storage))
        count = open;
    // A negative count becomes 0, so the loop below does not run.
    count = std::clamp<long long>(count, 0, kMaxSetupSystems);
    // Only nodes the storage holds: a system node is large, and the restore skips the others.
    for (int i = 0; i < count; ++i) {
        const std::string section = std::string(zt::layout::kRootApplication) + "\\" + zt::layout::SystemNodeName(i);
        // CardName is the probe because ApplySetup cannot assign a node without it to a system.
        // With no storage to ask, every position is declared.
        if (!storage || storage->Exists(section, "CardName"))
            ZTSystem::DeclareSettings(root, i);
    }
    return static_cast<int>(count);
}

void ZTApplication::RestoreCommon(ZTCompositeSettingValue* root, const std::string& source,
                                  std::vector<std::string> adjusted)
{
    // Each option is changed only if its key gives a usable value; otherwise it stays as it was
    // before the call. The list arrives with what ReadDeclaredSetup found and grows here, so the
    // user gets one notice for both. Full screen and the bars are not applied here but at the end
    // of ApplySetup.
    ZTCompositeSettingValue* node = ZTFindChildNode(root, zt::layout::kNodeCommon);
    // What could not be used as stored, one line a key, told at the end.
    const auto tell = [&](const char* key, const std::string& what) { adjusted.push_back(std::string(key) + ": " + what); };
    const auto outOfRange = [&](const char* key, const std::string& stored, const std::string& range,
                                const std::string& used) {
        tell(key, "the stored " + stored + " is out of range (" + range + "); " + used + " is used");
    };
    // Goes over every leaf of the node, so unreadable text is also reported for the keys that
    // ApplySetup reads later.
    for (int32_t i = 0; node && i < node->GetCount(); ++i)
        if (const ZTBaseSettingValue* v = node->GetItemAt(i); v->IsRestored() && v->IsMalformed())
            tell(v->GetName().c_str(), "the stored text is no value of its kind; the default is kept");
    const auto text = [&](const char* key, std::string* target) {
        // Read into a local, so the target keeps its old text unless a real value came back.
        std::string v;
        if (ZTReadKey(node, key, &v) == ZTRead::Value)
            *target = v;
    };
    const auto flag = [&](const char* key, bool* v) { return ZTReadKey(node, key, v) == ZTRead::Value; };
    const auto precision = [&](const char* key, int* target) {
        int32_t v = 0;
        if (ZTReadKey(node, key, &v) != ZTRead::Value)
            return;
        *target = ClampPrecision(v);
        if (*target != v)
            outOfRange(key, std::to_string(v), "0 to " + std::to_string(kMaxPrecision), std::to_string(*target));
    };
    text(common::kUserConfigPath, &userConfigPath_);
    text(common::kDefaultLoadPath, &defaultLoadPath_);
    text(common::kDefaultSavePath, &defaultSavePath_);
    text(common::kAutoSavePath, &autoSavePath_);
    // Shared by all flags below. It is looked at only after a successful read, so the value of one
    // key cannot leak into the next.
    bool b = false;
    if (flag(common::kSmartTab, &b))
        smartTab_ = b;
    if (flag(common::kRestoreFromDeep, &b))
        restoreFromDeep_ = b;
    if (flag(common::kShowToolTip, &b))
        SetShowToolTip(b);
    uint32_t delay = 0;
    if (ZTReadKey(node, common::kPlayBackDelay, &delay) == ZTRead::Value) {
        SetPlayBackDelay(delay);
        // Kept as a signed number: a stored -1 is 4294967295 ms.
        if (playBackDelay_ != delay)
            outOfRange(common::kPlayBackDelay, std::to_string(static_cast<int32_t>(delay)) + " ms",
                       "0 to " + std::to_string(kMaxPlayBackDelayMs) + " ms", std::to_string(playBackDelay_) + " ms");
    }
    int16_t alignment = 0;
    // The check passed in makes a well-formed number outside 0 to 2 come back as Malformed too.
    // The leaf's own IsMalformed tells the two cases apart: a stored 5 is reported below as out of
    // range, while unreadable text was already reported by the loop above and must not be listed
    // twice.
    const ZTRead alignmentRead =
        ZTReadKey(node, common::kDefaultTraceAlignment, &alignment, [](int16_t a) { return a >= 0 && a <= 2; });
    if (alignmentRead == ZTRead::Value)
        defaultTraceAlignment_ = alignment;
    else if (alignmentRead == ZTRead::Malformed && !node->GetRestoredItem(common::kDefaultTraceAlignment)->IsMalformed())
        tell(common::kDefaultTraceAlignment, "the stored " + std::to_string(alignment) +
                                                 " is out of range (0 to 2); the default is kept");
    int16_t decim = 0;
    if (ZTReadKey(node, common::kDefaultDecimMethod, &decim) == ZTRead::Value) {
        // The service decides which values it takes, so the result is read back and compared; a
        // difference means the stored value was not used as it stood. The buffer size below works
        // the same way.
        services_->SetDefaultDecimMethod(decim);
        if (services_->GetDefaultDecimMethod() != decim)
            outOfRange(common::kDefaultDecimMethod, std::to_string(decim), "0 or 1",
                       std::to_string(services_->GetDefaultDecimMethod()));
    }
    int64_t buffer = 0;
    if (ZTReadKey(node, common::kBufferSize, &buffer) == ZTRead::Value) {
        services_->SetDMBufferSize(buffer);
        if (services_->GetDMBufferSize() != buffer)
            outOfRange(common::kBufferSize, std::to_string(buffer) + " bytes",
                       std::to_string(services_->GetDMLowerBound()) + " to " +
                           std::to_string(services_->GetDMUpperBound()) + " bytes",
                       std::to_string(services_->GetDMBufferSize()) + " bytes");
    }
    if (flag(common::kNoDialog, &b))
        services_->SetNoDialog(b);
    if (flag(common::kAlwaysAbort, &b))
        services_->SetAlwaysAbort(b);
    precision(common::kCursorHPrecision, &cursorHPrecision_);
    precision(common::kCursorVPrecision, &cursorVPrecision_);
    precision(common::kFftHPrecision, &fftHPrecision_);
    precision(common::kFftVPrecision, &fftVPrecision_);
    precision(common::kParameterPrecision, &parameterPrecision_);
    // With nothing to report no notice is raised, so an ordinary restore stays silent.
    if (adjusted.empty())
        return;
    std::string notice = "The configuration in " + source + " holds values that cannot be used as stored:";
    for (const std::string& line : adjusted)
        notice += "\n" + line;
    TellNotice(notice);
}

// A configuration read from its storage and checked, before anything of it is applied: the
// result's own, or one its caller keeps while the result lives.
struct ZTApplication::ReadSetupResult {
    // Set by ReadSetup only. It stays null for RestoreDeclaredSetup, whose caller must keep its
    // configuration alive until ApplySetup has returned.
    std::unique_ptr<ZTSetupConfiguration> owned;
    // Points to the owned configuration or to the caller's. Moving the unique_ptr into the field
    // above does not move the object, so this pointer stays valid.
    ZTSetupConfiguration* cfg = nullptr;
    int declared = 0;
    // Already clamped to 0 up to the declared count, so it can bound a loop directly.
    long long storedSystems = 0;
    std::string source;                // where it came from, as the user is told
    std::vector<std::string> adjusted; // values that cannot be used as stored, one line each
};

std::unique_ptr<ZTApplication::ReadSetupResult> ZTApplication::ReadSetup(const std::string& path, bool fromRegistry,
                                                                           std::string* refusal)
{
    // The tree must be declared before it is loaded, and both steps work on this one object. It is
    // handed to the result only on success; a refused setup is freed here together with its tree.
    auto cfg = std::make_unique<ZTSetupConfiguration>(fromRegistry ? std::string() : path,
                                                      zt::layout::kRootApplication);
    int declared = 0;
    {
        // One look at the file for all the probes of its systems.
        const ZTReplaceableSettingStorage::HeldScope hold(cfg->GetStorage());
        declared = DeclareSettings(cfg->GetRoot(), cfg->GetStorage());
    }
    std::unique_ptr<ReadSetupResult> setup = ReadDeclaredSetup(*cfg, declared, path, fromRegistry, refusal);
    if (setup)
        setup->owned = std::move(cfg);
    return setup;
}

std::unique_ptr<ZTApplication::ReadSetupResult> ZTApplication::ReadDeclaredSetup(ZTSetupConfiguration& cfg,
                                                                                   int declared,
                                                                                   const std::string& path,
                                                                                   bool fromRegistry,
                                                                                   std::string* refusal)
{
    // Reads and checks without changing any option or system, so a caller can still back out. A
    // null result occurs only for a file that did not load, and only then is the refusal text
    // written.
    auto setup = std::make_unique<ReadSetupResult>();
    setup->cfg = &cfg;
    setup->declared = declared;
    const bool loaded = cfg.Load();
    if (fromRegistry) {
        // The registry always gives a tree, if an empty one; its own damage is told by the store.
        setup->source = "the registry store " +
                        ZTAppProfile::GetApplicationProfile().GetPlatformProfile().store().path().string();
    } else if (!loaded) {
        // Checked on the content that would be restored: a file that fails is refused whole.
        *refusal = cfg.WasRefusedUnsigned() ? std::string(ZTSetupConfiguration::kInvalidSetupMessage)
                                            : "The setup " + path + " cannot be read.\nSelect a new setup or quit.";
        return nullptr;
    } else {
        setup->source = "the setup file " + path;
    }
    // The count of the content the tree was loaded from.
    const ZTReplaceableSettingStorage::HeldScope hold(cfg.GetStorage());
    // A missing count means no systems here, unlike in DeclareSettings, where it falls back to the
    // open ones.
    const long long stored = StoredSystemCount(cfg.GetStorage()).value_or(0);
    setup->storedSystems = std::clamp<long long>(stored, 0, setup->declared);
    // Tested against the fixed limit, not the declared count, since only a number outside that
    // limit is worth telling: a stored -2 gives a line saying that 0 is used.
    if (stored < 0 || stored > kMaxSetupSystems)
        setup->adjusted.push_back(std::string(zt::layout::kKeySystemCount) + ": the stored " + std::to_string(stored) +
                                  " is out of range (0 to " + std::to_string(kMaxSetupSystems) + "); " +
                                  std::to_string(std::clamp<long long>(stored, 0, kMaxSetupSystems)) + " is used");
    return setup;
}

int ZTApplication::RestoreSetup(const std::string& path, bool fromRegistry)
{
    BusyScope busy(setupBusy_);
    std::string refusal;
    const std::unique_ptr<ReadSetupResult> setup = ReadSetup(path, fromRegistry, &refusal);
    // The answer is 0 when the setup was applied, 3 to stop with the defaults and 4 to choose
    // another setup; a restore that was stopped returns the answer carried by its exception.
    return setup ? ApplySetup(*setup) : AnswerRefusedSetup(refusal);
}

int ZTApplication::RestoreDeclaredSetup(ZTSetupConfiguration& cfg, int declared, const std::string& path)
{
    BusyScope busy(setupBusy_);
    std::string refusal;
    // Same path as RestoreSetup, but for a file whose tree the caller has already built with
    // DeclareSettings; the count it returned is passed along.
    const std::unique_ptr<ReadSetupResult> setup = ReadDeclaredSetup(cfg, declared, path, false, &refusal);
    return setup ? ApplySetup(*setup) : AnswerRefusedSetup(refusal);
}

int ZTApplication::AnswerRefusedSetup(const std::string& refusal)
{
    // Nothing of the file is restored: Retry chooses another setup, Cancel stops with the
    // defaults.
    return zt::ui::messageBox(refusal, {}, zt::ui::BoxButtons::RetryCancel, zt::ui::BoxIcon::Warning) ==
                   zt::ui::IDRETRY
               ? 4
               : 3;
}

int ZTApplication::ApplySetup(ReadSetupResult& setup)
{
    // Applies a checked setup in a fixed order: defaults, common options, systems, window state,
    // capture modes. Any step can end it through ZTRestoreCfgException, which leaves the systems
    // partly restored, so a caller must act on an answer other than 0.
    BusyScope busy(setupBusy_);
    // Puts the earlier setting back on every way out, including a stop by exception. The old value
    // is captured before the flag is set.
    struct SkipActivation {
        ZTApplication& app;
        bool was;
        ~SkipActivation() { app.SetSkipFirstActivation(was); }
    } skip{*this, GetSkipFirstActivation()};
    SetSkipFirstActivation(true);

    RestoreDefaultSettings();
    // The dialog object is kept between restores, so errors of an earlier one are removed first.
    GetRestoreErrorDialog().ResetLog();
    try {
        ZTCompositeSettingValue* root = setup.cfg->GetRoot();
        // The list is moved out, so a result is meant to be applied once.
        RestoreCommon(root, setup.source, std::move(setup.adjusted));

        // Systems: each stored node goes to the first system of that board not restored yet.
        const std::vector<ZTSystem*> systems = GetSystems();
        for (int i = 0; i < setup.storedSystems; ++i) {
            ZTCompositeSettingValue* node = ZTFindChildNode(root, zt::layout::SystemNodeName(i));
            std::string cardName;
            // Positions that DeclareSettings skipped have no node and are passed over; the other
            // nodes keep their own index.
            if (!node || ZTReadKey(node, "CardName", &cardName) != ZTRead::Value)
                continue;
            for (ZTSystem* system : systems) {
                std::string own;
                system->GetCardName(&own);
                // With two systems on boards of the same name, node 0 goes to the first; that one
                // then counts as applied, so node 1 goes to the second. A node whose board is not
                // present finds no system and is left unused.
                if (system->IsConfigurationApplied() || !system->GetCard() || own != cardName)
                    continue;
                system->RestoreSettings(node);
                // Without this, one node would be restored into every system with that card name.
                break;
            }
        }
        for (ZTSystem* system : systems) {
            // What remains are systems with a card that no node matched. Those without a card are
            // left out, as there is no board to name or set up.
            if (!system->GetCard() || system->IsConfigurationApplied())
                continue;
            std::string own;
            system->GetCardName(&own);
            char text[512];
            // A longer card name is cut to fit; snprintf still terminates the text.
            std::snprintf(text, sizeof text, kNoSystemSettings, own.c_str());
            zt::ui::messageBox(text);
            system->RestoreDefaultValues();
        }

        // Bars and full screen: the stored state is set, whatever the present one.
        ZTCompositeSettingValue* common = ZTFindChildNode(root, zt::layout::kNodeCommon);
        if (frame_) {
            bool fullScreen = false;
            // The command is sent only when the stored state differs from the present one; if the
            // key gives no value, the window stays as it is.
            if (ZTReadKey(common, common::kFullScreen, &fullScreen) == ZTRead::Value &&
                fullScreen != frame_->IsFullScreen())
                zt::ui::send(frame_->handle(), zt::ui::msg::Command,
                             zt::ui::makeCommandWParam(ztframe::FullScreen.value, 1), 0);
            const auto showBar = [&](const char* key, ZTMainFrame::Bar which) {
                // Starts as true, so a bar whose key gives no value is shown.
                bool shown = true;
                ZTReadKey(common, key, &shown);
                if (zt::ui::ControlBar* bar = frame_->GetBar(which))
                    bar->setVisible(shown);
            };
            showBar(common::kInfoView, ZTMainFrame::kInfoBar);
            showBar(common::kSystemsCtrl, ZTMainFrame::kSystemBar);
            showBar(common::kDisplaysCtrl, ZTMainFrame::kDisplayBar);
            showBar(common::kChannelsCtrl, ZTMainFrame::kChannelBar);
            bool toolBarShown = true;
            ZTReadKey(common, common::kToolbar, &toolBarShown);
            if (QToolBar* toolBar = frame_->GetMainToolBar())
                toolBar->setVisible(toolBarShown);
        }
        // Done last, when every system has its stored or default values, because the mode is
        // applied from them.
        for (ZTSystem* system : GetSystems())
            system->ApplyCaptureMode();
        return 0;
    } catch (const ZTRestoreCfgException& stop) {
        // Reached when an error ended the restore early; the window state and capture modes may
        // then not have been applied.
        return stop.answer;
    }
}

void ZTApplication::RestoreLastConfiguration()
{
    // No other setup is offered here: any answer but 0 leads to the defaults.
    if (RestoreSetup({}, true) != 0)
        RestoreAllSystemDefaults();
}

ZTRestoreCfgErrorDlg& ZTApplication::GetRestoreErrorDialog()
{
    // Created on first use and then kept, so the errors of one restore collect in the same log.
    if (!errorDialog_)
        errorDialog_ = std::make_unique<ZTRestoreCfgErrorDlg>();
    return *errorDialog_;
}

int ZTApplication::HandleRestoreError(const std::string& message, const ZTCompositeSettingValue* node)
{
    ZTRestoreCfgErrorDlg& dialog = GetRestoreErrorDialog();
    // Logged before the question is asked, so the dialog already holds this error when it opens.
    // The answer goes back to the caller, which decides whether to go on.
    dialog.AddError(message, node);
    zt::win::debugOutput("restore: " + message + "\n");
    return dialog.Ask();
}

void ZTApplication::SetRestoreProgressText(const std::string& text)
{
    // A restore can run without a progress dialog; the text is then dropped.
    if (progress_)
        progress_->SetText(text);
}

bool ZTApplication::IsSetupBusy() const { return setupBusy_ > 0 || progress_ || ZTIsWaitDialogOpen(); }

// ---- File > Save Setup, File > Load Setup ------------------------------------------------------------

void ZTApplication::OnSaveSetup()
{
    // Must come before the scope below, which would otherwise make the command see itself as busy.
    // The scope then covers the file dialog too, so a second setup command is refused while it is
    // open.
    if (IsSetupBusy())
        return;
    BusyScope busy(setupBusy_);
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return;
    const std::vector<std::string> files = ui->fileDialog(SetupFileRequest(true, userConfigPath_));
    if (files.empty())
        return;
    // Updated before saving, so the setup file records the folder it was saved to.
    userConfigPath_ = FolderOf(files.front());
    SaveSetup(files.front(), false);
}

int ZTApplication::RunLoadSetup(bool retry)
{
    // With retry set no file is asked for: everything goes back to defaults, and 0 ends the loop
    // in OnLoadSetup.
    if (retry) {
        RestoreAllSystemDefaults();
        return 0;
    }
    zt::ui::UiServices* ui = zt::ui::uiServices();
    if (!ui)
        return 0;
    std::unique_ptr<ReadSetupResult> setup;
    for (;;) {
        const std::vector<std::string> files = ui->fileDialog(SetupFileRequest(false, userConfigPath_));
        // Nothing touched yet: the command ends with nothing changed. After a stop the systems
        // were already aborted and cleared, so they get their defaults.
        if (files.empty())
            return loadTouchedSystems_ ? 3 : 0;
        const std::string& path = files.front();
        // Makes the next file dialog open in the same folder, for instance after a refused file.
        // Once a setup is applied, the defaults and then the file's own key replace it.
        userConfigPath_ = FolderOf(path);
        // The file is read and checked whole before any system is stopped or cleared, and what is
        // restored is what was checked.
        std::string refusal;
        setup = ReadSetup(path, false, &refusal);
        if (setup)
            break;
        if (zt::ui::messageBox(refusal, {}, zt::ui::BoxButtons::RetryCancel, zt::ui::BoxIcon::Warning) !=
            zt::ui::IDRETRY)
            return 0;
    }
    const std::vector<ZTSystem*> systems = GetSystems();
    // All systems are stopped before the first one is cleared further down.
    for (ZTSystem* system : systems)
        system->AbortForSetupLoad();
    // From here on a cancelled file dialog can no longer mean that nothing changed, so it answers
    // 3 instead of 0.
    loadTouchedSystems_ = true;
    // Kept when a stopped load goes on to another file, so one dialog serves the whole command.
    if (!progress_)
        progress_ = std::make_unique<ZTQuaddleRestoreCfgProgressDialog>();
    for (ZTSystem* system : systems)
        system->ClearChannels();
    return ApplySetup(*setup);
}

void ZTApplication::OnLoadSetup()
{
    if (IsSetupBusy())
        return;
    BusyScope busy(setupBusy_);
    // Options of the file that cannot be used as stored are told once, when the load is done.
    HoldNotices();
    // Belongs to one command only; a value left from an earlier load would turn a plain cancel
    // into a reset to defaults.
    loadTouchedSystems_ = false;
    bool retry = false;
    for (;;) {
        const int r = RunLoadSetup(retry);
        // Example: a restore stops with 4, so the file dialog opens again. The user cancels it,
        // and since the systems were already touched the answer is 3. The next round runs with
        // retry set, restores the defaults and returns 0, which ends the loop.
        if (r == 0)
            break;
        if (r == 3)
            retry = true;
        else if (r == 4)
            retry = false;
    }
    // IsSetupBusy also looks at this pointer, so it must be reset, or later setup commands would
    // be refused.
    if (progress_) {
        progress_->Close();
        progress_.reset();
    }
    // After the progress dialog is gone, so the notices do not compete with it.
    ShowHeldNotices();
}
