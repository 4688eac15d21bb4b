/*
 * Checks the class records behind the model's objects: IsKindOf must climb from ZTParameter
 * through ZTObject to CObject, and objects must be creatable from a class name or from a record.
 * What creation returns is typed as a CObject pointer and belongs to the caller, so the tests hold
 * it in a unique_ptr and use dynamic_cast to confirm the real type.
 */
#include "model/ZTObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ZTObject, IsKindOfFollowsTheClassChain)
{
    ZTParameter p(7);
    EXPECT_TRUE(p.IsKindOf(ZT_RUNTIME_CLASS(ZTParameter)));
    EXPECT_TRUE(p.IsKindOf(ZT_RUNTIME_CLASS(ZTObject)));
    EXPECT_TRUE(p.IsKindOf(ZT_RUNTIME_CLASS(CObject)));
    EXPECT_EQ(p.GetParameterId(), 7);

    ZTObject o;
    EXPECT_TRUE(o.IsKindOf(ZT_RUNTIME_CLASS(ZTObject)));
    EXPECT_FALSE(o.IsKindOf(ZT_RUNTIME_CLASS(ZTParameter)));
    EXPECT_FALSE(o.IsKindOf(nullptr));
    EXPECT_EQ(o.GetObjectKind(), 0);

    // Through a base pointer the record is still the object's own.
    const CObject& asRoot = p;
    EXPECT_STREQ(asRoot.GetRuntimeClass()->m_lpszClassName, "ZTParameter");
    EXPECT_EQ(asRoot.GetRuntimeClass()->m_pBaseClass, ZT_RUNTIME_CLASS(ZTObject));
}

TEST(ZTObject, CreationByClassName)
{
    std::unique_ptr<CObject> p(CRuntimeClass::CreateObject("ZTParameter"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsKindOf(ZT_RUNTIME_CLASS(ZTParameter)));
    auto* param = dynamic_cast<ZTParameter*>(p.get());
    ASSERT_NE(param, nullptr);
    // Creation by name passes no constructor argument, so the id is the default 0.
    EXPECT_EQ(param->GetParameterId(), 0);

    std::unique_ptr<CObject> o(CRuntimeClass::CreateObject("ZTObject"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetRuntimeClass(), ZT_RUNTIME_CLASS(ZTObject));

    std::unique_ptr<CObject> viaRecord(ZT_RUNTIME_CLASS(ZTParameter)->CreateObject());
    EXPECT_NE(dynamic_cast<ZTParameter*>(viaRecord.get()), nullptr);

    EXPECT_EQ(CRuntimeClass::FromName("ZTParameter"), ZT_RUNTIME_CLASS(ZTParameter));
}

TEST(ZTObject, UnknownOrNonCreatableNamesGiveNull)
{
    // Lookup is exact: changed case, a trailing space or an empty name finds nothing. CObject has
    // a record but cannot be created through it.
    for (const char* name : {"ZTNothing", "ztparameter", "ZTParameter ", "", "CObject"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CRuntimeClass::CreateObject(name), nullptr);
    }
    EXPECT_EQ(ZT_RUNTIME_CLASS(CObject)->CreateObject(), nullptr);
}

} // namespace
