#pragma once
// What the engine needs of the application: the `hwtimeout` switch and the driver-access lock.
// The application's start-up installs its own object; until then, and in tests, the standard
// implementation below serves with the built-in defaults.
#include <cstdint>
#include <mutex>

#include "win/named_mutex.h"

// Name of the machine-wide mutex that serialises driver starts and transfers of all instances.
inline constexpr const char kZTDriverAccessMutexName[] = "ZentravDriverAccessSerialization_Mutex";

class IZTEngineServices {
public:
    virtual ~IZTEngineServices() = default;
    // The `hwtimeout` command-line switch.
    virtual bool IsHwTimeoutSwitch() const = 0;
    // Waits at most the `drvtimeout` time for the driver-access mutex; true only when taken. After
    // false the caller makes its driver call all the same and calls no UnlockDriverAccess.
    virtual bool LockDriverAccess() = 0;
    virtual void UnlockDriverAccess() = 0;
};

// The standard services: the named mutex "ZentravDriverAccessSerialization_Mutex" waited for at
// most the driver-lock time-out (`drvtimeout`, 100 ms unless the command line says otherwise).
class ZTEngineServices : public IZTEngineServices {
public:
    static constexpr uint32_t kDefaultDriverTimeoutMs = 100;

    explicit ZTEngineServices(bool hwTimeoutSwitch = false, uint32_t driverTimeoutMs = kDefaultDriverTimeoutMs);

    bool IsHwTimeoutSwitch() const override { return hwTimeout_; }
    uint32_t GetDriverTimeoutMs() const { return driverTimeoutMs_; }
    bool LockDriverAccess() override;
    void UnlockDriverAccess() override;

private:
    bool hwTimeout_;
    uint32_t driverTimeoutMs_;
    std::once_flag open_;
    zt::win::NamedMutex mutex_; // opened on first use
};

// The services in force. Never null.
IZTEngineServices& ZTGetEngineServices();
// Installs the application's services (null restores the standard ones). The object must outlive
// every engine call; start-up installs it before the boards are opened.
void ZTSetEngineServices(IZTEngineServices* services);

// Holds the driver-access lock for one driver call when the bounded wait got it; a wait that timed
// out lets the call go ahead unlocked and releases nothing.
class ZTDriverAccessScope {
public:
    ZTDriverAccessScope() : locked_(ZTGetEngineServices().LockDriverAccess()) {}
    ~ZTDriverAccessScope() {
        if (locked_) ZTGetEngineServices().UnlockDriverAccess();
    }
    ZTDriverAccessScope(const ZTDriverAccessScope&) = delete;
    ZTDriverAccessScope& operator=(const ZTDriverAccessScope&) = delete;
    bool IsLocked() const { return locked_; }

private:
    bool locked_;
};
