#pragma once
// What the start-up asks of the machine, behind one interface so that tests can make each step
// fail: the driver library, the common controls, the Ctrl key, the label font, the single-instance
// lock, OLE, the versions of the system components, the screen width, the memory figures and the
// component objects. ZTStartupEnvironment answers from the real machine.
//
// Test hooks come only from the environment (never from switches, which match by substring):
//   ZENTRAV_TEST_SPLASH_MS      how long the splash stays after a successful start (default 2000)
//   ZENTRAV_TEST_CLOSE_AFTER_MS close the main frame this long after a successful start
//   ZENTRAV_TEST_CTRL           "1": the Ctrl key counts as held at start
//   ZENTRAV_TEST_MESSAGE_LOG    message boxes are appended to this file and answered at once
#include <cstdint>
#include <optional>
#include <string>

struct IGlobal;
class IZTMemoryProvider;
class ZTMainFrame;
class ZTSingleInstance;

inline constexpr const char kZTTestSplashMs[] = "ZENTRAV_TEST_SPLASH_MS";
inline constexpr const char kZTTestCloseAfterMs[] = "ZENTRAV_TEST_CLOSE_AFTER_MS";
inline constexpr const char kZTTestCtrl[] = "ZENTRAV_TEST_CTRL";
inline constexpr const char kZTTestMessageLog[] = "ZENTRAV_TEST_MESSAGE_LOG";

// A non-negative whole number of milliseconds from the variable; none when unset or not a number.
std::optional<int> ZTTestEnvMs(const char* variable);

class IZTStartupEnvironment {
public:
    virtual ~IZTStartupEnvironment() = default;
    // Step 1: loads the driver library (program folder or $ZENTRAV_DRIVER).
    virtual bool LoadDriver(std::string* error) = 0;
    // Step 2: asks for a restart with "default" after a crash; nothing to do here.
    virtual bool RegisterRestart() = 0;
    // Step 3: the bar controls are ready.
    virtual bool InitCommonControls() = 0;
    // Step 4: whether Ctrl is held.
    virtual bool IsControlKeyDown() = 0;
    // Step 5: whether the label face can be drawn.
    virtual bool IsLabelFontInstalled() = 0;
    // Step 7: prepares the single-instance lock (its runtime folder); false with a reason.
    virtual bool CreateSingleInstanceLock(ZTSingleInstance& lock, std::string* error) = 0;
    // Step 8: true when the thread's component apartment is ready.
    virtual bool InitializeOle() = 0;
    virtual void UninitializeOle() = 0;
    // Step 9: the version of a system component ("Comctl32.DLL", "Shell32.DLL", "Shlwapi.DLL").
    virtual void GetComponentVersion(const std::string& library, int* major, int* minor) = 0;
    // Step 10: width of the primary screen in pixels.
    virtual int PrimaryScreenWidth() = 0;
    // Step 14: the memory figures (owned by the environment).
    virtual IZTMemoryProvider* MemoryProvider() = 0;
    // Step 14: a data-object buffer can be created.
    virtual bool ProbeDataObjectLibrary() = 0;
    // Step 16: the data-object library's global object (a reference for the caller); null on failure.
    virtual IGlobal* CreateGlobalObject() = 0;
    // Step 16: a spectrum analysis object can be created.
    virtual bool ProbeSpectrumObject() = 0;
    // Step 17: loads the main frame's menus and bars.
    virtual bool LoadMainFrame(ZTMainFrame& frame) = 0;
};

class ZTStartupEnvironment : public IZTStartupEnvironment {
public:
    ZTStartupEnvironment();
    ~ZTStartupEnvironment() override;

    bool LoadDriver(std::string* error) override;
    bool RegisterRestart() override { return true; }
    bool InitCommonControls() override { return true; }
    // Qt's keyboard state, or ZENTRAV_TEST_CTRL.
    bool IsControlKeyDown() override;
    bool IsLabelFontInstalled() override;
    bool CreateSingleInstanceLock(ZTSingleInstance& lock, std::string* error) override;
    bool InitializeOle() override;
    void UninitializeOle() override;
    // The versions the program was built against (GetDllVersion).
    void GetComponentVersion(const std::string& library, int* major, int* minor) override;
    int PrimaryScreenWidth() override;
    IZTMemoryProvider* MemoryProvider() override;
    bool ProbeDataObjectLibrary() override;
    IGlobal* CreateGlobalObject() override;
    bool ProbeSpectrumObject() override;
    bool LoadMainFrame(ZTMainFrame& frame) override;

private:
    IZTMemoryProvider* memory_;
};
