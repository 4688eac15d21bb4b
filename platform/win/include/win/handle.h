#pragma once
// Handles to waitable objects and the results of waiting on them.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

namespace zt::win {

// Time-out that never runs out; a caller may also pass -1, which converts to the same value.
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

// How a wait ended. For Object and Abandoned, `index` is the position in the list that was waited
// on; Abandoned means a mutex was taken whose previous owner thread ended while holding it.
struct WaitResult {
    enum class Kind : std::uint8_t { Object, Abandoned, Timeout, Failed };

    Kind kind = Kind::Failed;
    std::size_t index = 0;

    static constexpr WaitResult object(std::size_t i) { return {Kind::Object, i}; }
    static constexpr WaitResult abandoned(std::size_t i) { return {Kind::Abandoned, i}; }
    static constexpr WaitResult timeout() { return {Kind::Timeout, 0}; }
    static constexpr WaitResult failed() { return {Kind::Failed, 0}; }

    // The object at `i` was signalled (and, for mutexes, not abandoned).
    constexpr bool isObject(std::size_t i) const { return kind == Kind::Object && index == i; }
    // The wait took its object(s): signalled or abandoned.
    constexpr bool acquired() const { return kind == Kind::Object || kind == Kind::Abandoned; }
    constexpr bool timedOut() const { return kind == Kind::Timeout; }
    constexpr bool failedWait() const { return kind == Kind::Failed; }

    friend constexpr bool operator==(const WaitResult&, const WaitResult&) = default;
};

std::ostream& operator<<(std::ostream& out, const WaitResult& r);

namespace detail {
struct Object;
struct Access;
} // namespace detail

// A reference to a waitable object (event, mutex, semaphore, thread). Copies share the object.
// close() marks the object closed for every holder: later operations and waits on it fail, and a
// wait already blocked on it ends with Failed. The memory stays valid until the last copy goes, so
// a holder that races with close() never touches freed memory.
class Handle {
public:
    Handle() = default;

    bool valid() const { return obj_ != nullptr; }
    explicit operator bool() const { return valid(); }
    bool closed() const;
    void close() const;

    friend bool operator==(const Handle& a, const Handle& b) { return a.obj_ == b.obj_; }

protected:
    explicit Handle(std::shared_ptr<detail::Object> obj) : obj_(std::move(obj)) {}
    std::shared_ptr<detail::Object> obj_;
    friend struct detail::Access;
};

} // namespace zt::win
