#pragma once
// The shell's own dialogs and the resources they draw on:
// - CAboutDlg (dialog 100, Help > About): version, physical memory, free disk space, a link to
//   the project's page and, on request, where the capability library and the driver were loaded
//   from and their versions;
// - CClosingDlg (dialog 474): the modeless notice shown while the program closes.
// ZTRegisterShellResources puts templates 100 and 474, bitmap 143, icon 120 and the strings
// they use into the kit's stores; every constructor calls it, so a dialog never misses them.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/dialog.h"
#endif

class CHyperLink;
class CLabel;
class IZTMemoryProvider;

void ZTRegisterShellResources();
// The README installed beside the program: the page the shell's links lead to.
std::string ZTReadmePath();
// The application font on a dialog and its controls (the label font draws its own signs).
void ZTApplyAppFont(zt::ui::Dialog& dialog);

// What the About box reads of the machine; tests give their own.
class IZTAboutSources {
public:
    virtual ~IZTAboutSources() = default;
    virtual int64_t TotalPhysicalBytes() = 0;
    // Free bytes of the current folder's file system, -1 when unknown.
    virtual int64_t FreeDiskSpace() = 0;
    // The full path of an already loaded shared object with this file name; none when it is not
    // loaded, an empty path when its path cannot be read. Never loads anything.
    virtual std::optional<std::string> LoadedModulePath(const std::string& fileName) = 0;
    // "%d.%02d.%02d" of a loaded library; false when it has none.
    virtual bool ModuleVersionText(const std::string& path, std::string* text) = 0;
};

// The machine's own: memory from the provider, the disk of the current folder, the dynamic
// loader's list of loaded objects.
class ZTAboutSources : public IZTAboutSources {
public:
    explicit ZTAboutSources(IZTMemoryProvider* memory);
    int64_t TotalPhysicalBytes() override;
    int64_t FreeDiskSpace() override;
    std::optional<std::string> LoadedModulePath(const std::string& fileName) override;
    bool ModuleVersionText(const std::string& path, std::string* text) override;

private:
    IZTMemoryProvider* memory_;
};

class CAboutDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 100;
    static constexpr zt::ui::ControlId kMemoryId{1021};
    static constexpr zt::ui::ControlId kDiskId{1023};
    static constexpr zt::ui::ControlId kVersionId{1162};
    static constexpr zt::ui::ControlId kLinkId{1258};
    static constexpr zt::ui::ControlId kDriverInfoId{1321};
    static constexpr const char kCapabilityLibrary[] = "libbrindex.so";
    static constexpr const char kDriverLibrary[] = "libdrevik.so";

    // sources: not owned, must outlive the dialog.
    explicit CAboutDlg(IZTAboutSources* sources, QWidget* parent = nullptr);

    // The "Driver information" text; empty when the capability library is not loaded.
    std::string DriverInformation() const;
    CHyperLink* GetLink() const { return m_link; }

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    void OnDriverInformation();
    IZTAboutSources* sources_;
    CHyperLink* m_link = nullptr;
};

class CClosingDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 474;
    static constexpr zt::ui::ControlId kWaitId{1509};
    static constexpr zt::ui::ControlId kMomentId{1510};

    CClosingDlg();
    // Creates it modeless and top-most without a parent, shows it and paints it at once.
    bool ShowNow();

    CLabel* GetWaitLabel() const { return m_wait; }
    CLabel* GetMomentLabel() const { return m_moment; }

protected:
    void bindControls() override;
    bool onInitDialog() override;

private:
    CLabel* m_wait = nullptr;
    CLabel* m_moment = nullptr;
};
