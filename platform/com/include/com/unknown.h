#pragma once
// Reference-counted interfaces: IUnknown, the owning pointer ComPtr, object identity, and the
// object base that servers build their classes on.
#include "com/guid.h"
#include "com/hresult.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

struct IUnknown {
    static constexpr IID iid = zt::com::guid("{00000000-0000-0000-C000-000000000046}");

    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;

namespace zt::com {

// Every interface type carries its identifier as `iid`; an interface derived from another one names
// it as `Base` so that an object answers the whole chain.
template <class T>
constexpr const IID& iidOf()
{
    return T::iid;
}

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference on p.
    ComPtr(T* p) noexcept : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.get()))
    {
    }
    ~ComPtr() { reset(); }

    // The new pointer is referenced before the old one is released, so assigning an object that is
    // only kept alive by this pointer (itself, or something it owns) never frees it on the way.
    ComPtr& operator=(T* p) noexcept
    {
        if (p)
            p->AddRef();
        T* old = std::exchange(p_, p);
        if (old)
            old->Release();
        return *this;
    }
    ComPtr& operator=(const ComPtr& o) noexcept { return *this = o.p_; }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != &o) {
            T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr adopt(T* p) noexcept
    {
        ComPtr c;
        c.p_ = p;
        return c;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Hands the reference to the caller.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept
    {
        if (T* old = std::exchange(p_, nullptr))
            old->Release();
    }
    // Out-parameter slot; drops what was held first.
    T** put() noexcept
    {
        reset();
        return &p_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // Hands out a new reference (null stays null); E_POINTER for a null slot.
    HRESULT copyTo(T** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

    template <class U>
    ComPtr<U> As(HRESULT* status = nullptr) const
    {
        ComPtr<U> r;
        HRESULT h = p_ ? p_->QueryInterface(iidOf<U>(), r.putVoid()) : E_POINTER;
        if (FAILED(h))
            r.reset();
        if (status)
            *status = h;
        return r;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Stores p in a raw interface field (a put): references p first, then releases what the field held,
// so putting the same object twice, or one that only the old value keeps alive, never frees it.
template <class T>
void assignRef(T*& slot, T* p) noexcept
{
    if (p)
        p->AddRef();
    T* old = std::exchange(slot, p);
    if (old)
        old->Release();
}

// Whether two interface pointers belong to one object: compares their IUnknown identities, since two
// interfaces of one object are different pointers. Two nulls are the same; null and an object are not.
bool sameObject(IUnknown* a, IUnknown* b);

// ---------------------------------------------------------------------------------------------------
// Module counting: each shared library (and the program) has its own count of live objects and
// server locks. The function is hidden, so every library that includes this header gets its own copy,
// and objects built on Object<> count in the library whose code created them.
class ModuleCount {
public:
    void lock() noexcept { n_.fetch_add(1, std::memory_order_relaxed); }
    void unlock() noexcept { n_.fetch_sub(1, std::memory_order_acq_rel); }
    long value() const noexcept { return n_.load(std::memory_order_acquire); }

private:
    std::atomic<long> n_{0};
};

[[gnu::visibility("hidden")]] inline ModuleCount& moduleCount()
{
    static ModuleCount count;
    return count;
}

namespace detail {

template <class T, class = void>
struct HasBase : std::false_type {};
template <class T>
struct HasBase<T, std::void_t<typename T::Base>> : std::true_type {};

// Whether riid names T or one of the interfaces it derives from.
template <class T>
constexpr bool answers(REFIID riid)
{
    if (riid == iidOf<T>())
        return true;
    if constexpr (HasBase<T>::value)
        return answers<typename T::Base>(riid);
    else
        return false;
}

} // namespace detail

// Base of server objects: atomic reference count starting at 0, counted in its module while alive,
// QueryInterface from the listed interfaces (and the interfaces they derive from; the first listed
// interface is the object's IUnknown identity). A class adds further identifiers by overriding
// queryOther. Objects are made with create() (or `new`) and destroyed by their last Release.
template <class Derived, class... Interfaces>
class Object : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = identity();
        } else {
            void* found = nullptr;
            ((void)(found == nullptr && detail::answers<Interfaces>(riid) ? (found = static_cast<Interfaces*>(this), true)
                                                                           : false),
             ...);
            if (!found) {
                HRESULT h = queryOther(riid, &found);
                if (FAILED(h) || !found)
                    return FAILED(h) ? h : E_NOINTERFACE;
                *ppv = found;
                return S_OK; // queryOther hands out its own reference
            }
            *ppv = found;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override
    {
        std::uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

    IUnknown* identity() noexcept { return static_cast<FirstInterface*>(this); }

    // Makes an object and hands out one reference to it (null when memory runs out).
    template <class... Args>
    static ComPtr<Derived> create(Args&&... args)
    {
        Derived* p = new (std::nothrow) Derived(std::forward<Args>(args)...);
        return ComPtr<Derived>(p);
    }

    // Makes an object and queries it for riid: the class factory's CreateInstance.
    template <class... Args>
    static HRESULT createInstance(REFIID riid, void** ppv, Args&&... args)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        Derived* p = new (std::nothrow) Derived(std::forward<Args>(args)...);
        if (!p)
            return E_OUTOFMEMORY;
        p->AddRef();
        HRESULT h = p->QueryInterface(riid, ppv);
        p->Release();
        return h;
    }

    std::uint32_t refCount() const noexcept { return refs_.load(std::memory_order_acquire); }

protected:
    // Hidden, so that the same instantiation in two libraries never binds to the other library's
    // copy and its module count.
    [[gnu::visibility("hidden")]] Object() noexcept { moduleCount().lock(); }
    [[gnu::visibility("hidden")]] virtual ~Object() { moduleCount().unlock(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Further identifiers (for example a dispinterface answered by the object's IDispatch). On
    // success store an interface pointer with a reference added.
    virtual HRESULT queryOther(REFIID, void**) { return E_NOINTERFACE; }

private:
    template <class F, class...>
    struct First {
        using type = F;
    };
    using FirstInterface = typename First<Interfaces...>::type;

    std::atomic<std::uint32_t> refs_{0};
};

} // namespace zt::com

using zt::com::ComPtr;
