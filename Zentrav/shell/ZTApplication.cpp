// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#include "com/apartment.h"
#include "com/create.h"
#include "com/enumerator.h"
#include "com/variant.h"
#include "vornbuffer.h"
#include "vornglobal.h"
#include "vornids.h"
#include "vornitems.h"
#include "vornparameters.h"
#include "vornpicture.h"
#include "vornranges.h"

#include "shell/ZTApplication.h"
#include "shell/ZentravOptionsDlg.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "model/AppProfile.h"
#include "model/ZTCard.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "panels/ZTAdvTrigConf.h"
#include "panels/ZTAutoSaveDialog.h"
#include "panels/ZTPanelControls.h"
#include "shell/CIEDlg.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTRestoreDialogs.h"
#include "shell/ZTShellDialogs.h"
#include "shell/ZTSignalFileDialogs.h"
#include "shell/ZTSplashWnd.h"
#include "shell/ZTMessageLogUi.h"
#include "shell/ZTTestGrab.h"
#include "ui/childframe.h"
#include "views/ZTAxChildFrm.h"
#include "views/ZTAxView.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTDisplay.h"
#include "views/ZTSendTo.h"
#include "views/ZTViewServices.h"
#include "ui/print.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/files.h"
#include "win/sinks.h"

// The build passes the version of the spectrum transform library it compiled against.
#ifndef ZT_FFTW_BUILT_VERSION
#define ZT_FFTW_BUILT_VERSION ""
#endif

namespace {

ZTApplication* g_theApp = nullptr;

constexpr const char kRegistryKey[] = "Vorn"; // string 121
constexpr const char kAppName[] = "Zentrav";
constexpr const char kSignalFolder[] = ".\\Signal Files"; // string 33064
constexpr const char kAutoSaveFolder[] = ".\\Autosave";   // string 33070
constexpr const char kUserFolder[] = ".\\User";           // string 33117
constexpr int kRecentFiles = 4;
constexpr int kDocumentResource = 120;

// Commands of the application.
constexpr zt::ui::CommandId kCmdSaveSetup{32966};
constexpr zt::ui::CommandId kCmdLoadSetup{32967};

// ---- pictures of the image lists ----------------------------------------------------------------
// The program draws its own small pictures; each resource number gets a recognisable glyph.

QColor FromRef(zt::gdi::COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QImage DrawPicture(int resource, int size, zt::gdi::COLORREF mask)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(FromRef(mask));
    QPainter p(&image);
    static const QColor palette[] = {QColor(0, 0, 170), QColor(0, 128, 0),   QColor(170, 0, 0),
                                     QColor(128, 0, 128), QColor(0, 128, 128), QColor(128, 96, 0)};
    const QColor ink = palette[static_cast<size_t>(resource) % std::size(palette)];
    // Never the mask colour itself, or the glyph would vanish.
    const QColor frame = FromRef(mask) == QColor(0, 0, 0) ? QColor(64, 64, 64) : QColor(0, 0, 0);
    switch (resource) {
    case 163: case 166: case 169: // check marks: clear, checked, undecided
        p.setPen(frame);
        p.setBrush(resource == 169 ? QColor(192, 192, 192) : QColor(255, 255, 254));
        p.drawRect(0, 0, size - 1, size - 1);
        if (resource == 166) {
            p.setPen(QPen(frame, 2));
            p.drawLine(3, size / 2, size / 2 - 1, size - 4);
            p.drawLine(size / 2 - 1, size - 4, size - 3, 3);
        }
        break;
    default:
        if (resource >= 180 && resource <= 209) {
            // Board and channel icons; the odd one of each pair is its selected form.
            const bool selected = (resource - 180) % 2 == 1;
            p.setPen(selected ? QPen(frame, 2) : QPen(frame, 1));
            p.setBrush(ink);
            p.drawRoundedRect(2, 3, size - 5, size - 7, 2, 2);
            p.setPen(QPen(QColor(255, 255, 254), 1));
            p.drawLine(4, size / 2, size / 2, 5);
            p.drawLine(size / 2, 5, size - 5, size / 2 + 1);
        } else {
            p.setPen(frame);
            p.setBrush(ink);
            p.drawEllipse(2, 2, size - 5, size - 5);
            p.setPen(QColor(255, 255, 254));
            p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::number(resource % 10));
        }
    }
    return image;
}

void AddPictures(zt::ui::ImageList& list, std::initializer_list<int> resources, int size, zt::gdi::COLORREF mask)
{
    for (int r : resources)
        list.Add(DrawPicture(r, size, mask));
}

// A picture drawn on white for a list whose mask is black: genuine black becomes near-black,
// then the white background becomes the list's mask.
QImage ToBlackMask(QImage image)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x] & 0xFFFFFF;
            if (c == 0)
                line[x] = qRgb(1, 1, 1);
            else if (c == 0xFFFFFF)
                line[x] = qRgb(0, 0, 0);
        }
    }
    return image;
}

// What the displays ask of the application.
class ViewServices : public IZTViewServices {
public:
    ViewServices(const ZTAppServices& services, ZTApplication& app) : services_(services), app_(app) {}
    // The views' restore progress goes to the same line as the model's.
    void SetRestoreProgressText(const std::string& text) override { app_.SetRestoreProgressText(text); }
    zt::gdi::LOGFONT GetAppLogFont() const override
    {
        zt::gdi::LOGFONT lf;
        return services_.GetAppLogFont(&lf) ? lf : IZTViewServices::GetAppLogFont();
    }
    int GetNumberPrecision() const override { return services_.GetPrecision(); }
    ZTCursorDigits GetCursorDigits() const override
    {
        return {app_.GetCursorHPrecision(), app_.GetCursorVPrecision()};
    }
    ZTFftDigits GetFftDigits() const override { return {app_.GetFftHPrecision(), app_.GetFftVPrecision()}; }
    bool SkipFirstActivation() const override { return app_.GetSkipFirstActivation(); }
    bool IsWatchBar(const QWidget* w) const override { return ZTIsWatchBarWindow(w); }
    bool GetShowToolTip() const override { return app_.GetShowToolTip(); }
    bool GetSmartTab() const override { return app_.GetSmartTab(); }
    ZTTraceOptions GetTraceOptions() const override
    {
        ZTTraceOptions options;
        options.timeAlignment = app_.GetDefaultTraceAlignment();
        return options;
    }
    uint32_t GetPlayBackDelay() const override { return app_.GetPlayBackDelay(); }
    const ZTSendToItem* GetSendToItems() const override { return app_.GetSendToItems(); }
    IGlobal* GetGlobalObject() const override { return app_.GetGlobalObject(); }

private:
    const ZTAppServices& services_;
    ZTApplication& app_;
};

} // namespace

// ---- life cycle ----------------------------------------------------------------------------------

ZTApplication::ZTApplication(IZTStartupEnvironment* environment) : env_(environment)
{
    if (!env_) {
        ownEnv_ = std::make_unique<ZTStartupEnvironment>();
        env_ = ownEnv_.get();
    }
    g_theApp = this;
    services_ = std::make_unique<ZTAppServices>(env_->MemoryProvider(), [this] { return env_->ProbeDataObjectLibrary(); });
    viewServices_ = std::make_unique<ViewServices>(*services_, *this);
    zt::ui::setDefaultCaption(kAppName);
    previousStoreSink_ = zt::win::setStoreProblemSink([this](const std::string& text) { ReportStoreProblem(text); });
    ZTRegisterShellResources();
    ZTInstallWaitDialogWindow();
    BuildCommands();
}

ZTApplication::~ZTApplication()
{
    if (!exited_)
        ExitInstance();
    RemoveSplash();
    ZTAdvTrigConf::SetRowImages(nullptr);
    progress_.reset();
    errorDialog_.reset();
    ZTQuaddleWaitDialog::SetPresenterFactory(nullptr);
    ZTQuaddleWaitDialog::SetPump(nullptr);
    for (zt::ui::ImageList& list : images_)
        list = zt::ui::ImageList();
    viewServices_.reset();
    services_.reset(); // the application font and the driver-access lock
    singleInstance_.reset();
    closingNotice_.reset();
    zt::win::setStoreProblemSink(std::move(previousStoreSink_));
    if (g_theApp == this)
        g_theApp = nullptr;
}

ZTApplication* ZTApplication::Get() { return g_theApp; }

void ZTApplication::BuildCommands()
{
    on(zt::ui::cmd::FileNew, [this] { OnFileNew(); });
    // The new-object dialog does not exist yet: it refuses to open, so nothing happens.
    on(ztcmd::NewChannelDisplay, [this] { RunNewChannelDialog(1, 31); });
    on(zt::ui::cmd::AppAbout, [this] {
        ZTAboutSources sources(env_->MemoryProvider());
        CAboutDlg dialog(&sources, frame_.get());
        dialog.doModal();
    });
    // Pumping inside a restore or a wait window runs the accelerators: a nested Load Setup would
    // work on half-restored systems, so both commands wait for the running one to end.
    on(kCmdSaveSetup, [this] { OnSaveSetup(); });
    on(kCmdLoadSetup, [this] { OnLoadSetup(); });
    onUpdate(kCmdSaveSetup, [this](zt::ui::CmdUI& ui) { ui.enable(!IsSetupBusy()); });
    onUpdate(kCmdLoadSetup, [this](zt::ui::CmdUI& ui) { ui.enable(!IsSetupBusy()); });
    on(zt::ui::cmd::FilePrintSetup, [] { zt::ui::onFilePrintSetup(); });
    for (zt::ui::CommandId id : {zt::ui::cmd::Help, zt::ui::cmd::DefaultHelp, zt::ui::cmd::HelpFinder})
        on(id, [id] {
            if (zt::ui::UiServices* ui = zt::ui::uiServices())
                ui->showHelp(ZTHelpContext(id.value));
        });
}

bool ZTApplication::IsSplashShown() const { return splash_ && splash_->isVisible(); }

// ---- start-up ------------------------------------------------------------------------------------

bool ZTApplication::InitInstance(const std::vector<std::string>& args)
{
    exited_ = false;
    return Start(args);
}

bool ZTApplication::Start(const std::vector<std::string>& args)
{
    // What the stored settings hold that could not be used is told once, when the start is done.
    HoldNotices();
    // 1. The driver library.
    setMainFrame(nullptr);
    std::string error;
    if (!env_->LoadDriver(&error)) {
        zt::win::debugOutput("driver: " + error + "\n");
        return Fail(kZTTextDriverMissing);
    }
    // 2, 3.
    env_->RegisterRestart();
    if (!env_->InitCommonControls())
        return Fail({});
    ZTRegisterPanelControls();

    // 4. Ctrl and the command line.
    controlDown_ = env_->IsControlKeyDown();
    commandLine_ = ZTCommandLineInfo();
    std::vector<const char*> argv{"zentrav"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    commandLine_.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    services_->ApplyCommandLine(commandLine_);

    // 5. The label font.
    if (!env_->IsLabelFontInstalled() || !services_->CreateAppFont())
        return Fail(kZTTextComponentsMissing);

    // 6. Splash.
    ShowSplash();

    // 7. Single-instance lock.
    starting_ = true;
    singleInstance_ = std::make_unique<ZTSingleInstance>();
    if (!env_->CreateSingleInstanceLock(*singleInstance_, &error)) {
        zt::win::debugOutput("single instance: " + error + "\n");
        return Fail(kZTTextCreateMutexFailed);
    }

    // 8. OLE.
    if (!env_->InitializeOle())
        return Fail(kZTTextOleInitFailed);
    oleInitialized_ = true;

    // 9, 10.
    if (!CheckSystemComponentVersions())
        return false;
    if (env_->PrimaryScreenWidth() < 800)
        return Fail(kZTTextLowResolution);

    // 11.
    CreateImageLists();

    // 12. One instance unless `multiinstance` without `cardindex`.
    if (!(commandLine_.multiinstance && commandLine_.cardindex == 0)) {
        if (singleInstance_->Acquire(&error) != ZTSingleInstance::Result::Owner) {
            // An owner in this process answers from this event loop, so let it run while we wait.
            const bool answered = ZTSingleInstance::SendActivate(
                2000, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
            return Fail(answered ? std::string() : std::string(kZTTextAlreadyRunning));
        }
        if (!singleInstance_->Listen([this] { OnActivateRequest(); }))
            zt::win::debugOutput("single instance: no activation socket\n");
    }

    // 13. Folders and the registry.
    defaultSavePath_ = kSignalFolder;
    defaultLoadPath_ = kSignalFolder;
    autoSavePath_ = kAutoSaveFolder;
    userConfigPath_ = kUserFolder;
    ZTAppProfile& profile = ZTAppProfile::GetApplicationProfile();
    profile.SetApplication(kRegistryKey, kAppName);
    // A save killed in an earlier run left its temporary file beside the store.
    zt::win::removeOrphanTempFiles(profile.GetPlatformProfile().store().path().parent_path());
    autoRestore_ = profile.GetProfileString("Application", "AutoRestore", "false") == "true";
    autoRestoreRead_ = true;
    loadStdProfileSettings(&profile.GetPlatformProfile(), kRecentFiles);
    // The displays' Send To entries: read once, so links added later appear after a restart.
    sendToItems_ = ZTReadSendToItems(ZTSendToFolder());

    // 14. Boards and memory; the engine and the boards reach the application from here on.
    InstallServices();
    if (!services_->InitBoards(commandLine_))
        return Fail(services_->GetStartupErrorText());

    // 15, 16.
    CreateTemplates();
    if (!CreateComponents())
        return Fail(kZTTextComponentsMissing);

    // 17. Main frame and the shell command.
    frame_ = std::make_unique<ZTMainFrame>();
    if (!env_->LoadMainFrame(*frame_))
        return Fail({});
    frame_->SetOptionsDialog([this] {
        ZentravOptionsDlg dialog(*this, frame_.get());
        dialog.doModal();
    });
    setMainFrame(frame_.get());
    // A board restore switches SuperRes through the frame, so its tool bar follows.
    services_->SetSuperResHandlers(
        {[this](ZTCard* card) { frame_->ToggleSuperRes(dynamic_cast<ZTSystem*>(card->GetSystem())); },
         [this](ZTCard* card, uint32_t factor, bool select) {
             frame_->SetSuperResFactor(dynamic_cast<ZTSystem*>(card->GetSystem()), factor, select);
         },
         [this](ZTCard*) { frame_->FillSuperResCombo(); }});
    frame_->SetCloseHandler([this] { return OnMainFrameClose(); });
    frame_->setAcceptDrops(true);
    if (!ProcessShellCommand())
        return Fail({});
    frame_->showNormal();
    // Once what the first show posted has run, the stored bar layout is known not to cost a start.
    QTimer::singleShot(0, frame_.get(), [frame = frame_.get()] { frame->barStateShown(); });

    // 18. Restore.
    if (autoRestore_ && !controlDown_ && !commandLine_.default_)
        RestoreLastConfiguration();
    ShowHeldNotices();

    // 19.
    starting_ = false;
    if (ZTSystem* system = GetActiveSystem())
        system->UpdatePropertyBar();

    // 20. Continuous capture.
    if (!autoRestore_)
        StartCapture();

    // 21. The splash goes by a timer, so the window is live meanwhile.
    frame_->update();
    const int splashMs = ZTTestEnvMs(kZTTestSplashMs).value_or(2000);
    if (splashMs == 0) {
        RemoveSplash();
    } else {
        splashTimer_ = new QTimer(this);
        splashTimer_->setSingleShot(true);
        connect(splashTimer_, &QTimer::timeout, this, [this] { RemoveSplash(); });
        splashTimer_->start(splashMs);
    }
    ArmTestHooks();
    return true;
}

void ZTApplication::ReportStoreProblem(const std::string& text)
{
    // The store tells each problem once a run; the text names the file, what happened and what
    // was done. A worker's report is queued to the GUI thread by the box itself.
    TellNotice(text);
}

void ZTApplication::HoldNotices() { holdingNotices_ = true; }

void ZTApplication::ShowHeldNotices()
{
    holdingNotices_ = false;
    std::string text;
    for (const std::string& notice : heldNotices_)
        text += (text.empty() ? "" : "\n\n") + notice;
    heldNotices_.clear();
    if (!text.empty())
        TellNotice(text);
}

void ZTApplication::TellNotice(const std::string& text)
{
    const bool guiThread = QThread::currentThread() == thread();
    if (guiThread && holdingNotices_) {
        heldNotices_.push_back(text);
        return;
    }
    // The splash steps back while the box is up.
    zt::ui::messageBox(text, {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
}

bool ZTApplication::Fail(const std::string& message)
{
    ShowHeldNotices();
    // The splash steps back while the message is up.
    if (!message.empty())
        zt::ui::messageBox(message);
    RemoveSplash();
    ReleaseStartup();
    starting_ = false;
    return false;
}

std::vector<ZTComponentRequirement> ZTRequiredComponents()
{
    const uint32_t fftw = ZTParseComponentVersion(ZT_FFTW_BUILT_VERSION);
    return {{"Qt6Core", QT_VERSION_MAJOR, QT_VERSION_MINOR},
            {"fftw3f", static_cast<int>(fftw >> 16), static_cast<int>(fftw & 0xFFFFu)}};
}

bool ZTApplication::CheckSystemComponentVersions()
{
    std::string lines;
    for (const ZTComponentRequirement& r : ZTRequiredComponents()) {
        int major = 0, minor = 0;
        env_->GetComponentVersion(r.library, &major, &minor);
        // A version the build did not know only asks for the library to be there.
        const bool known = r.major != 0 || r.minor != 0;
        const bool found = major != 0 || minor != 0;
        if (found && (!known || (major == r.major && minor >= r.minor)))
            continue;
        char line[160];
        std::snprintf(line, sizeof line, kZTTextComponentVersion, r.library, major, minor, r.major, r.minor);
        lines += line;
    }
    if (lines.empty())
        return true;
    // The dialog is modal: the splash steps back while it is up.
    CIEDlg dialog;
    dialog.m_strDetails = lines;
    dialog.doModal();
    return Fail({});
}

void ZTApplication::CreateImageLists()
{
    using zt::gdi::RGB;
    zt::ui::ImageList& boards = GetImageList(ZTImageList::Boards);
    boards.Create(16, 16, RGB(255, 255, 255));
    for (int r = 180; r <= 209; ++r)
        boards.Add(DrawPicture(r, 16, RGB(255, 255, 255)));

    zt::ui::ImageList& tree = GetImageList(ZTImageList::Tree);
    tree.Create(16, 16, RGB(0, 0, 0));
    for (int r = 186; r <= 197; ++r)
        tree.Add(DrawPicture(r, 16, RGB(0, 0, 0)));
    AddPictures(tree, {180, 181, 184, 185}, 16, RGB(0, 0, 0));

    zt::ui::ImageList& small = GetImageList(ZTImageList::Small);
    small.Create(16, 16, RGB(255, 255, 255));
    // 349 is drawn on light grey, the list's mask is white: draw it on white as well.
    AddPictures(small, {349, 350, 351, 390, 427, 430, 436, 476}, 16, RGB(255, 255, 255));
    // The advanced trigger dialog marks its rows with images 0, 1 and 2.
    ZTAdvTrigConf::SetRowImages(&small);

    zt::ui::ImageList& checks = GetImageList(ZTImageList::CheckMarks);
    checks.Create(13, 13, RGB(255, 255, 255));
    AddPictures(checks, {163, 166, 169}, 13, RGB(255, 255, 255));

    ProbeWaveformParameters();
}

void ZTApplication::ProbeWaveformParameters()
{
    // Any failure only ends the probe.
    waveformParameterCount_ = 0;
    ComPtr<IVornBuffer> buffer;
    if (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid())) ||
        !buffer)
        return;
    ComPtr<IRanges> ranges;
    if (FAILED(buffer->get_Ranges(ranges.put())) || !ranges)
        return;
    ComPtr<IRange> range;
    if (FAILED(ranges->Add(0, 0.0, 0.0, range.put())) || !range)
        return;
    ComPtr<IVornParameters> parameters;
    if (FAILED(range->get_Parameters(parameters.put())) || !parameters)
        return;
    int32_t count = 0;
    if (FAILED(parameters->get_Count(&count)))
        return;
    waveformParameterCount_ = count;
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> items;
    if (FAILED(parameters->get__NewEnum(unknown.put())) || !unknown ||
        FAILED(unknown->QueryInterface(IID_IEnumVARIANT, items.putVoid())) || !items)
        return;
    zt::ui::ImageList& tree = GetImageList(ZTImageList::Tree);
    for (;;) {
        zt::com::Variant item;
        uint32_t fetched = 0;
        if (items->Next(1, &item, &fetched) != S_OK || fetched != 1)
            return;
        if (item.vt != VT_DISPATCH || !item.pdispVal)
            continue;
        ComPtr<IVornParameter> parameter;
        if (FAILED(item.pdispVal->QueryInterface(IID_IVornParameter, parameter.putVoid())) || !parameter)
            continue;
        for (int32_t selected = 0; selected <= 1; ++selected) {
            ComPtr<IUnknown> pictureUnknown;
            ComPtr<IPicture> picture;
            zt::gdi::Bitmap bitmap;
            if (FAILED(parameter->get_Picture(selected, pictureUnknown.put())) || !pictureUnknown ||
                FAILED(pictureUnknown->QueryInterface(IID_IPicture, picture.putVoid())) || !picture ||
                FAILED(picture->GetBitmap(&bitmap)))
                return;
            tree.Add(ToBlackMask(bitmap.toImage()));
        }
    }
}

void ZTApplication::CreateTemplates()
{
    using zt::ui::DocTemplate;
    auto makeDocument = [] { return static_cast<zt::ui::Document*>(new ZTSystem); };
    auto makeFrame = [this](zt::ui::Document&, zt::ui::Frame*) -> zt::ui::Frame* {
        return frame_ ? new ZTChildFrm(frame_.get()) : nullptr;
    };
    const std::string name = "Zentrav" + std::to_string(kDocumentResource);
    if (!displayTemplate_) {
        auto full = std::make_unique<DocTemplate>(
            name, makeDocument, makeFrame, [](zt::ui::Document&, zt::ui::Frame& frame) -> zt::ui::View* {
                // A display frame without its bars is no display frame: the creation fails.
                auto* child = dynamic_cast<ZTChildFrm*>(&frame);
                if (child && !child->CreateBars(ZTViewKind::Display))
                    return nullptr;
                return new ZTDisplay;
            });
        full->setFileFilter("Signal Files (*.sig)", "sig");
        displayTemplate_ = addDocTemplate(std::move(full));
    }
    spectrumTemplate_ = std::make_unique<DocTemplate>(
        name, makeDocument,
        [this](zt::ui::Document&, zt::ui::Frame*) -> zt::ui::Frame* {
            return frame_ ? new ZTAxChildFrm(frame_.get()) : nullptr;
        },
        [](zt::ui::Document&, zt::ui::Frame& frame) -> zt::ui::View* {
            // A spectrum frame without its status bar is no spectrum frame: the creation fails.
            auto* child = dynamic_cast<ZTAxChildFrm*>(&frame);
            if (child && !child->IsValid())
                return nullptr;
            return new ZTAxView;
        });
    decDisplayTemplate_ = std::make_unique<DocTemplate>(
        name, makeDocument, makeFrame, [](zt::ui::Document&, zt::ui::Frame& frame) -> zt::ui::View* {
            auto* child = dynamic_cast<ZTChildFrm*>(&frame);
            if (child && !child->CreateBars(ZTViewKind::DecDisplay))
                return nullptr;
            return new ZTDecDisplay;
        });
}

bool ZTApplication::CreateComponents()
{
    global_ = env_->CreateGlobalObject();
    if (!global_)
        return false;
    return env_->ProbeSpectrumObject();
}

bool ZTApplication::ProcessShellCommand()
{
    if (commandLine_.shellCommand == ZTCommandLineInfo::FileOpen)
        return openDocumentFile(commandLine_.fileName) != nullptr;
    OnFileNew();
    return true;
}

void ZTApplication::OnFileNew()
{
    // One system per board. A File New that makes no document ends the loop, so a board whose
    // system cannot be made does not keep us here.
    while (services_->GetNextFreeCardCursor() < services_->GetCardCount())
        if (!onFileNew())
            break;
}

void ZTApplication::StartCapture()
{
    for (int slot = 0; slot < services_->GetCardCount(); ++slot)
        if (ZTCard* card = services_->GetCard(slot))
            if (auto* system = dynamic_cast<ZTSystem*>(card->GetSystem()))
                system->StartContinuous();
    if (!frame_)
        return;
    if (services_->GetCardCount() > 1) {
        zt::ui::send(frame_->handle(), zt::ui::msg::Command, zt::ui::cmd::WindowTileVert.value, 0);
        return;
    }
    if (ZTSystem* system = GetActiveSystem())
        if (!system->views().empty())
            if (auto* child = dynamic_cast<zt::ui::ChildFrame*>(system->views().front()->frame()))
                frame_->maximizeChild(child);
}

void ZTApplication::OnActivateRequest()
{
    if (frame_)
        frame_->ActivateFromSecondInstance();
}

void ZTApplication::ShowSplash()
{
    // Without its picture the start-up simply goes on without a splash.
    auto splash = std::make_unique<ZTSplashWnd>();
    if (!splash->Create(nullptr))
        return;
    splash->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    splash->show();
    splash->repaint();
    splash_ = std::move(splash);
    // The splash stays on top of everything, so it steps back while the user is asked something
    // (a message, a dialog) and comes back once it is answered.
    zt::ui::setModalListener([this](bool up) {
        if (!splash_)
            return;
        if (up) {
            splash_->hide();
        } else {
            splash_->show();
            splash_->repaint();
        }
    });
}

void ZTApplication::RemoveSplash()
{
    if (splashTimer_) {
        splashTimer_->stop();
        splashTimer_->deleteLater();
        splashTimer_ = nullptr;
    }
    if (splash_)
        zt::ui::setModalListener({});
    splash_.reset();
}

void ZTApplication::ArmTestHooks()
{
    ZTStartTestGrabFromEnvironment(frame_.get());
    if (const std::optional<int> ms = ZTTestEnvMs(kZTTestCloseAfterMs)) {
        const zt::ui::WindowHandle target = frame_->handle();
        QTimer::singleShot(*ms, this, [target] { zt::ui::post(target, zt::ui::msg::Close); });
    }
}

// ---- services ------------------------------------------------------------------------------------

void ZTApplication::InstallServices()
{
    ZTSetEngineServices(services_.get());
    ZTSetCaptureServices(services_.get());
    ZTSetCardServices(services_.get());
    ZTSetSystemServices(this);
    ZTSetViewServices(viewServices_.get());
    servicesInstalled_ = true;
}

void ZTApplication::UninstallServices()
{
    if (!servicesInstalled_)
        return;
    // Only ours: another application object of this process may have put its own in.
    if (&ZTGetEngineServices() == services_.get())
        ZTSetEngineServices(nullptr);
    if (&ZTGetCaptureServices() == services_.get())
        ZTSetCaptureServices(nullptr);
    if (&ZTGetCardServices() == services_.get())
        ZTSetCardServices(nullptr);
    if (&ZTGetSystemServices() == this)
        ZTSetSystemServices(nullptr);
    if (&ZTGetViewServices() == viewServices_.get())
        ZTSetViewServices(nullptr);
    servicesInstalled_ = false;
}

std::unique_ptr<IZTSystemPropertyBar> ZTApplication::AddSystemBar(ZTSystem* system)
{
    return frame_ ? frame_->AddSystemBar(system) : ZTSystemServices().AddSystemBar(system);
}

std::unique_ptr<IZTChannelPropertyBar> ZTApplication::CreateChannelBar(ZTChannel* channel)
{
    return frame_ ? frame_->CreateChannelBar(channel) : ZTSystemServices().CreateChannelBar(channel);
}

void ZTApplication::RemoveChannelBar(ZTChannel* channel)
{
    if (frame_)
        frame_->RemoveChannelBar(channel);
}

void ZTApplication::SetActiveView(zt::ui::View* view, bool activate)
{
    if (frame_)
        frame_->SetActiveView(view, activate);
}

void ZTApplication::SelectPropertyBarsForView(zt::ui::View* view)
{
    if (frame_)
        frame_->SelectPropertyBarsForView(view);
}

void ZTApplication::SelectChannelBar(ZTChannel* channel)
{
    if (ZTChannelsPrprtBar* bar = frame_ ? frame_->GetChannelsBar() : nullptr)
        bar->SelectChannelBar(channel);
}

void ZTApplication::UpdateTimeBasePage(zt::ui::View* view)
{
    if (ZTDisplaysPrprtBar* bar = frame_ ? frame_->GetDisplaysBar() : nullptr)
        bar->UpdateTimeBase(view);
}

void ZTApplication::RefreshCompositeBar()
{
    if (ZTChannelsPrprtBar* bar = frame_ ? frame_->GetChannelsBar() : nullptr)
        bar->RefreshCompositeBar();
}

void ZTApplication::RemoveWatchedChannel(ZTChannel* channel)
{
    if (frame_)
        frame_->RemoveWatchedChannel(channel);
}

void ZTApplication::RemoveWatchedView(zt::ui::View* view)
{
    if (frame_)
        frame_->RemoveWatchedView(view);
}

bool ZTApplication::IsFullScreen() const { return frame_ && frame_->IsFullScreen(); }

bool ZTApplication::RunNewChannelDialog(uint32_t channelKinds, uint32_t paneSet)
{
    if (!frame_)
        return false;
    return frame_->OpenNewChannelDialog(channelKinds, paneSet);
}

bool ZTApplication::RunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice)
{
    return ZTRunSaveSignalDialog(request, choice, frame_.get());
}

std::vector<std::string> ZTApplication::RunOpenSignalDialog(const std::string& folder)
{
    return ZTRunOpenSignalDialog(folder, frame_.get());
}

bool ZTApplication::RunPartialLoad(int32_t records, int64_t preTrigger, int64_t postTrigger,
                                   ZTPartialLoadSelection* selection)
{
    return ZTRunPartialLoadDialog(records, preTrigger, postTrigger, services_->GetDMBufferSize(), selection,
                                  frame_.get());
}

void ZTApplication::RunAutoSaveDialog(ZTSystem* system)
{
    if (!system)
        return;
    ZTAutoSaveDialog dialog(system, frame_ ? static_cast<QWidget*>(frame_.get()) : nullptr);
    dialog.doModal();
}

void ZTApplication::UpdateDisplayTitle(zt::ui::View* view)
{
    // The bar renames the watch-tree rows after the tab; a view without a tab still has its row.
    ZTDisplaysPrprtBar* bar = frame_ ? frame_->GetDisplaysBar() : nullptr;
    if (bar && bar->FindTab(view) >= 0)
        bar->UpdateDisplayTitle(view);
    else if (frame_)
        frame_->UpdateWatchViewNames();
}

std::unique_ptr<IZTDisplayBar> ZTApplication::AddDisplayBar(zt::ui::View* view)
{
    if (ZTDisplaysPrprtBar* bar = frame_ ? frame_->GetDisplaysBar() : nullptr)
        return bar->AddDisplayBar(view);
    return nullptr;
}

void ZTApplication::RemoveDisplayBar(zt::ui::View* view)
{
    if (ZTDisplaysPrprtBar* bar = frame_ ? frame_->GetDisplaysBar() : nullptr)
        bar->RemoveDisplayBar(view);
}

std::vector<ZTSystem*> ZTApplication::GetSystems() const
{
    std::vector<ZTSystem*> systems;
    std::vector<zt::ui::DocTemplate*> templates = docTemplates();
    if (spectrumTemplate_)
        templates.push_back(spectrumTemplate_.get());
    if (decDisplayTemplate_)
        templates.push_back(decDisplayTemplate_.get());
    for (zt::ui::DocTemplate* t : templates)
        for (zt::ui::Document* d : t->documents())
            if (auto* s = dynamic_cast<ZTSystem*>(d))
                systems.push_back(s);
    return systems;
}

// ---- shut-down -----------------------------------------------------------------------------------

void ZTApplication::ShowClosingDialog()
{
    if (closingNotice_)
        return;
    closingNotice_ = std::make_unique<CClosingDlg>();
    ++closingNotices_;
    closingNotice_->ShowNow();
}

bool ZTApplication::OnMainFrameClose()
{
    ShowClosingDialog();
    SaveLastConfiguration();
    for (ZTSystem* system : GetSystems()) {
        system->SetQuitEvent();
        if (!system->JoinRefreshThread(kCloseJoinSliceMs)) {
            // Asked again later, so the user-interface thread never waits longer than one slice.
            if (frame_)
                zt::ui::post(frame_->handle(), zt::ui::msg::Close);
            return false;
        }
    }
    return true;
}

void ZTApplication::CloseAllDocuments()
{
    for (zt::ui::DocTemplate* t : docTemplates())
        t->closeAllDocuments();
    if (spectrumTemplate_)
        spectrumTemplate_->closeAllDocuments();
    if (decDisplayTemplate_)
        decDisplayTemplate_->closeAllDocuments();
}

void ZTApplication::ReleaseFrameBoardsAndGlobal()
{
    CloseAllDocuments();
    if (frame_) {
        setMainFrame(nullptr);
        services_->SetSuperResHandlers({});
        frame_.reset();
    }
    services_->FreeBoards();
    if (global_) {
        global_->Release();
        global_ = nullptr;
    }
}

void ZTApplication::ReleaseStartup()
{
    ReleaseFrameBoardsAndGlobal();
    spectrumTemplate_.reset();
    decDisplayTemplate_.reset();
    UninstallServices();
    // The lock goes with this instance; another may start.
    singleInstance_.reset();
}

int ZTApplication::ExitInstance()
{
    if (exited_)
        return 0;
    exited_ = true;
    // Whatever the main frame's close left (a failed start, a frame never closed).
    ReleaseFrameBoardsAndGlobal();
    // Written only when the start-up read it: an instance that stopped earlier leaves the user's
    // choice alone.
    if (autoRestoreRead_)
        ZTAppProfile::GetApplicationProfile().WriteProfileString("Application", "AutoRestore",
                                                                  autoRestore_ ? "true" : "false");
    spectrumTemplate_.reset();
    decDisplayTemplate_.reset();
    UninstallServices();
    if (oleInitialized_) {
        env_->UninitializeOle();
        oleInitialized_ = false;
    }
    return 0;
}

// ---- active system and display -------------------------------------------------------------------

ZTSystem* GetActiveSystem()
{
    ZTApplication* app = ZTApplication::Get();
    ZTMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetActiveSystem() : nullptr;
}

ZTDisplay* GetActiveDisplay()
{
    ZTApplication* app = ZTApplication::Get();
    ZTMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetActiveDisplay() : nullptr;
}

// ---- system settings and the Deep View switch ------------------------------------------------

void ZTApplication::DeclareViewSettings(ZTCompositeSettingValue* systemNode)
{
    for (int i = 0; i < ZTDisplay::kMaxDisplays; ++i)
        ZTDisplay::BuildSettingsTemplate(systemNode, i);
    for (int i = 0; i < ZTAxView::kMaxStoredViews; ++i)
        ZTAxView::BuildSettingsTemplate(systemNode, i);
}

int ZTApplication::GetStoredDisplayCount(ZTCompositeSettingValue* systemNode)
{
    return ZTDisplay::GetStoredDisplayCount(systemNode);
}

int ZTApplication::GetStoredSpectrumViewCount(ZTCompositeSettingValue* systemNode)
{
    return ZTAxView::GetStoredViewCount(systemNode);
}

bool ZTApplication::ActivateSystemByCardName(const std::string& cardName)
{
    return frame_ && frame_->ActivateSystemByCardName(cardName.c_str());
}

void ZTApplication::NewDisplay()
{
    if (frame_)
        zt::ui::send(frame_->handle(), zt::ui::msg::Command,
                     zt::ui::makeCommandWParam(ztcmd::WindowNewDisplay.value, 0), 0);
}

void ZTApplication::NewSpectrumView(const std::string& cardName)
{
    if (frame_)
        frame_->NewSpectrumView(cardName.c_str());
}

zt::ui::View* ZTApplication::NewSpectrumViewFor(ZTSystem* system)
{
    return frame_ ? frame_->NewSpectrumView(system) : nullptr;
}

void ZTApplication::CloseViewFrame(zt::ui::View* view)
{
    // Sent, not posted: the caller counts the views that are left right after.
    if (auto* target = view ? dynamic_cast<zt::ui::MessageTarget*>(view->frame()) : nullptr)
        zt::ui::send(target->handle(), zt::ui::msg::Close);
}

void ZTApplication::RebuildWatchTree()
{
    if (frame_)
        frame_->RebuildWatchTree();
}

zt::ui::View* ZTApplication::OpenSwitchFrame(ZTSystem* system, bool decimated)
{
    zt::ui::DocTemplate* tmpl = decimated ? decDisplayTemplate_.get() : displayTemplate_;
    if (!frame_ || !system || !tmpl)
        return nullptr;
    zt::ui::Frame* frame = tmpl->createNewFrame(*system, frame_->activeChild());
    if (!frame)
        return nullptr;
    tmpl->initialUpdateFrame(*frame, *system, true);
    return frame->activeView();
}
