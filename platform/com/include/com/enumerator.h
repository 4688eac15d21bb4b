#pragma once
// Enumerators over a snapshot taken at creation: later changes to the source do not reach them.
// Next gives S_FALSE when fewer items remain than were asked for; Clone keeps the position and
// shares the snapshot.
#include "com/variant.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct IEnumVARIANT : IUnknown {
    static constexpr IID iid = zt::com::guid("{00020404-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT Next(std::uint32_t celt, VARIANT* rgVar, std::uint32_t* pCeltFetched) = 0;
    virtual HRESULT Skip(std::uint32_t celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

protected:
    ~IEnumVARIANT() = default;
};

inline constexpr IID IID_IEnumVARIANT = IEnumVARIANT::iid;

namespace zt::com {

// How an item is copied out of (and kept in) a snapshot.
template <class Item>
struct EnumCopy;

template <>
struct EnumCopy<VARIANT> {
    static void init(VARIANT* v) { VariantInit(v); }
    static HRESULT copy(VARIANT* dst, const VARIANT* src)
    {
        VariantInit(dst);
        return VariantCopy(dst, src);
    }
    static void destroy(VARIANT* v) { VariantClear(v); }
};

// Interface pointers: the snapshot and every item handed out hold a reference.
template <class I>
struct EnumCopy<I*> {
    static void init(I** p) { *p = nullptr; }
    static HRESULT copy(I** dst, I* const* src)
    {
        *dst = *src;
        if (*dst)
            (*dst)->AddRef();
        return S_OK;
    }
    static void destroy(I** p)
    {
        if (*p)
            (*p)->Release();
        *p = nullptr;
    }
};

template <class IEnum, class Item>
class Enumerator final : public Object<Enumerator<IEnum, Item>, IEnum> {
    using Copy = EnumCopy<Item>;

    struct Snapshot {
        std::vector<Item> items;
        ~Snapshot()
        {
            for (Item& i : items)
                Copy::destroy(&i);
        }
    };

public:
    // Copies items into a new enumerator's snapshot.
    static HRESULT make(std::span<const Item> items, IEnum** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto snap = std::make_shared<Snapshot>();
        snap->items.reserve(items.size());
        for (const Item& i : items) {
            Item c;
            HRESULT h = Copy::copy(&c, &i);
            if (FAILED(h))
                return h;
            snap->items.push_back(c);
        }
        auto e = Enumerator::create(std::move(snap), std::size_t{0});
        if (!e)
            return E_OUTOFMEMORY;
        *out = e.detach();
        return S_OK;
    }

    Enumerator(std::shared_ptr<const Snapshot> snap, std::size_t pos) : snap_(std::move(snap)), pos_(pos) {}

    HRESULT Next(std::uint32_t celt, Item* out, std::uint32_t* fetched) override
    {
        if (!out || (celt > 1 && !fetched))
            return E_POINTER;
        std::lock_guard lock(m_);
        std::size_t remaining = snap_->items.size() - pos_;
        std::size_t n = celt < remaining ? celt : remaining;
        for (std::size_t i = 0; i < n; ++i) {
            HRESULT h = Copy::copy(&out[i], &snap_->items[pos_ + i]);
            if (FAILED(h)) {
                for (std::size_t k = 0; k < i; ++k)
                    Copy::destroy(&out[k]);
                if (fetched)
                    *fetched = 0;
                return h;
            }
        }
        pos_ += n;
        if (fetched)
            *fetched = static_cast<std::uint32_t>(n);
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(std::uint32_t celt) override
    {
        std::lock_guard lock(m_);
        std::size_t remaining = snap_->items.size() - pos_;
        std::size_t n = celt < remaining ? celt : remaining;
        pos_ += n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        std::lock_guard lock(m_);
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnum** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::size_t pos;
        {
            std::lock_guard lock(m_);
            pos = pos_;
        }
        auto e = Enumerator::create(snap_, pos);
        if (!e)
            return E_OUTOFMEMORY;
        *out = e.detach();
        return S_OK;
    }

private:
    std::shared_ptr<const Snapshot> snap_;
    std::mutex m_;
    std::size_t pos_;
};

// An IEnumVARIANT over copies of items (strings duplicated, interfaces referenced).
inline HRESULT createVariantEnumerator(std::span<const VARIANT> items, IEnumVARIANT** out)
{
    return Enumerator<IEnumVARIANT, VARIANT>::make(items, out);
}
inline HRESULT createVariantEnumerator(std::span<const Variant> items, IEnumVARIANT** out)
{
    // Plain views of the values; make() takes its own copies.
    std::vector<VARIANT> views(items.begin(), items.end());
    return Enumerator<IEnumVARIANT, VARIANT>::make(views, out);
}

} // namespace zt::com
