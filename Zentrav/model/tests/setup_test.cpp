#include "model/SettingLayout.h"
#include "model/SetupConfiguration.h"

#include "testkit/testkit.h"
#include "win/files.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zt::gdi::RECT;
using zt::testkit::readFile;
using zt::testkit::ScopedEnv;
using zt::testkit::TempDir;
using zt::testkit::writeFile;
using zt::win::RegRoot;

namespace {

const std::string kLastConfig = "Software\\Vorn\\Zentrav\\Last configuration";

// Every test gets its own registry store and configuration folder.
class SetupTest : public ::testing::Test {
protected:
    TempDir dir{"setup"};
    ScopedEnv registryEnv{"ZENTRAV_REGISTRY", (dir / "registry").string()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (dir / "config").string()};

    fs::path configFolder() const { return dir / "config" / "zentrav"; }
    static zt::win::Registry& registry() { return zt::win::Registry::user(); }

    static std::vector<std::string> folderNames(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

template <typename T>
T* child(ZTCompositeSettingValue* node, const std::string& name)
{
    auto* v = dynamic_cast<T*>(node->GetItem(name));
    if (!v)
        throw std::runtime_error("node " + name + " has another kind");
    return v;
}

// ---- exact file form ----

struct SavedFormCase {
    const char* name;
    bool assign;
    const char* expected;
};

class SavedForm : public SetupTest, public ::testing::WithParamInterface<SavedFormCase> {};

void PrintTo(const SavedFormCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SavedForm, FileHoldsExactlyTheModifiedEntriesThenTheSignature)
{
    const auto& c = GetParam();
    const std::string path = (dir / "setup.ini").string();
    {
        ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
        auto* common = new ZTCompositeSettingValue(zt::layout::kNodeCommon, cfg.GetRoot());
        auto* savePath = new ZTStringSettingValue(common, zt::layout::common::kDefaultSavePath);
        auto* bufferSize = new ZTInt64SettingValue(common, zt::layout::common::kBufferSize);
        new ZTBoolSettingValue(common, zt::layout::common::kShowToolTip); // never assigned
        auto* count = new ZTShortSettingValue(cfg.GetRoot(), zt::layout::kKeySystemCount);
        new ZTCompositeSettingValue(zt::layout::SystemNodeName(0), cfg.GetRoot()); // empty node
        if (c.assign) {
            std::string x = "x";
            int64_t size = 134217728;
            int16_t one = 1;
            savePath->SetString(&x);
            bufferSize->SetInt64(&size);
            count->SetShort(&one);
        }
        ASSERT_TRUE(cfg.Save());
    }
    EXPECT_EQ(readFile(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Setup, SavedForm,
                         ::testing::Values(SavedFormCase{"assigned", true,
                                                         "[Application\\Common]\r\n"
                                                         "DefaultSavePath=x\r\n"
                                                         "BufferSize=134217728\r\n"
                                                         "[Application]\r\n"
                                                         "SystemCount=1\r\n"
                                                         "[Halvorn, LLC]\r\n"
                                                         "Signature=Zentrav\r\n"},
                                           SavedFormCase{"nothing_assigned", false,
                                                         "[Halvorn, LLC]\r\n"
                                                         "Signature=Zentrav\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a file written by the Windows program ----

std::string channelText(int system, int channel)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "  Ch %02d of board %d  ", channel, system);
    return buf;
}

constexpr int kSystems = 4, kChannels = 70, kDisplays = 16, kTraces = 2;

// Lower-case section names, quoted values, blanks around '=', comments, CRLF, and far more section
// names than 12000 bytes; the values that matter most sit at the end.
std::string windowsFixture(const std::string& longPath, size_t* sectionNameBytes)
{
    std::string f = "; Zentrav setup\r\n[application\\common]\r\n";
    f += "DefaultSavePath = \"" + longPath + "\"\r\n";
    f += "BufferSize = 134217728\r\n";
    f += "ShowToolTip=1\r\n\r\n";
    size_t names = std::string("application\\common").size() + 1;
    auto section = [&](const std::string& name) {
        f += "[" + name + "]\r\n";
        names += name.size() + 1;
    };
    section("application");
    f += "SystemCount = 4\r\n";
    for (int s = 0; s < kSystems; ++s) {
        std::string sys = "application\\system 0" + std::to_string(s);
        for (int c = 0; c < kChannels; ++c) {
            char ch[32];
            std::snprintf(ch, sizeof ch, "\\channel %02d", c);
            section(sys + ch);
            f += "channelname = \"" + channelText(s, c) + "\"\r\n";
            f += "Coupling= " + std::to_string(c % 3) + " \r\n";
        }
        for (int d = 0; d < kDisplays; ++d) {
            char dn[32];
            std::snprintf(dn, sizeof dn, "\\display %02d", d);
            for (int t = 0; t < kTraces; ++t) {
                char tn[32];
                std::snprintf(tn, sizeof tn, "\\trace %02d", t);
                section(sys + dn + tn);
                f += "; scale per division\r\n";
                f += "Scale\t=\t'" + std::to_string(s * 1000 + d * 10 + t) + ".5'\r\n";
            }
        }
    }
    section("halvorn, llc");
    f += "signature = Zentrav\r\n";
    *sectionNameBytes = names;
    return f;
}

TEST_F(SetupTest, WindowsFixtureRestoresEveryValueWhole)
{
    std::string longPath = "C:\\Data";
    while (longPath.size() < 300)
        longPath += "\\folder";
    longPath.resize(300);
    size_t sectionNameBytes = 0;
    const std::string path = (dir / "windows.ini").string();
    writeFile(path, windowsFixture(longPath, &sectionNameBytes));
    ASSERT_GT(sectionNameBytes, 12000u);

    ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
    ZTCompositeSettingValue* root = cfg.GetRoot();
    auto* common = new ZTCompositeSettingValue(zt::layout::kNodeCommon, root);
    new ZTStringSettingValue(common, zt::layout::common::kDefaultSavePath);
    new ZTInt64SettingValue(common, zt::layout::common::kBufferSize);
    new ZTBoolSettingValue(common, zt::layout::common::kShowToolTip);
    new ZTBoolSettingValue(common, zt::layout::common::kNoDialog); // not in the file
    new ZTShortSettingValue(root, zt::layout::kKeySystemCount);
    for (int s = 0; s < kSystems; ++s) {
        auto* sys = new ZTCompositeSettingValue(zt::layout::SystemNodeName(s), root);
        for (int c = 0; c < kChannels; ++c) {
            auto* ch = new ZTCompositeSettingValue(zt::layout::ChannelNodeName(c), sys);
            new ZTStringSettingValue(ch, "ChannelName");
            new ZTIntSettingValue(ch, "Coupling");
        }
        for (int d = 0; d < kDisplays; ++d) {
            auto* disp = new ZTCompositeSettingValue(zt::layout::DisplayNodeName(d), sys);
            for (int t = 0; t < kTraces; ++t)
                new ZTDoubleSettingValue(new ZTCompositeSettingValue(zt::layout::TraceNodeName(t), disp), "Scale");
        }
    }
    ASSERT_TRUE(cfg.Load());

    std::string text;
    child<ZTStringSettingValue>(common, "DefaultSavePath")->GetString(&text);
    EXPECT_EQ(text, longPath);
    int64_t size = 0;
    child<ZTInt64SettingValue>(common, "BufferSize")->GetInt64(&size);
    EXPECT_EQ(size, 134217728);
    EXPECT_TRUE(child<ZTBoolSettingValue>(common, "ShowToolTip")->IsRestored());
    EXPECT_FALSE(child<ZTBoolSettingValue>(common, "NoDialog")->IsRestored());
    int16_t count = 0;
    child<ZTShortSettingValue>(root, "SystemCount")->GetShort(&count);
    EXPECT_EQ(count, 4);

    int missing = 0;
    for (int s = 0; s < kSystems; ++s) {
        auto* sys = child<ZTCompositeSettingValue>(root, zt::layout::SystemNodeName(s));
        for (int c = 0; c < kChannels; ++c) {
            auto* ch = child<ZTCompositeSettingValue>(sys, zt::layout::ChannelNodeName(c));
            auto* name = child<ZTStringSettingValue>(ch, "ChannelName");
            auto* coupling = child<ZTIntSettingValue>(ch, "Coupling");
            if (!name->IsRestored() || !coupling->IsRestored()) {
                ++missing;
                continue;
            }
            name->GetString(&text);
            int32_t k = -1;
            coupling->GetInt(&k);
            EXPECT_EQ(text, channelText(s, c));
            EXPECT_EQ(k, c % 3);
        }
        for (int d = 0; d < kDisplays; ++d) {
            auto* disp = child<ZTCompositeSettingValue>(sys, zt::layout::DisplayNodeName(d));
            for (int t = 0; t < kTraces; ++t) {
                auto* scale = child<ZTDoubleSettingValue>(child<ZTCompositeSettingValue>(disp, zt::layout::TraceNodeName(t)),
                                                         "Scale");
                if (!scale->IsRestored()) {
                    ++missing;
                    continue;
                }
                double v = 0;
                scale->GetDouble(&v);
                EXPECT_EQ(v, s * 1000 + d * 10 + t + 0.5);
            }
        }
    }
    EXPECT_EQ(missing, 0) << "values left unrestored";
}

TEST_F(SetupTest, MissingFileRestoresNothingAndCreatesNothing)
{
    const std::string path = (dir / "absent.ini").string();
    ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
    auto* value = new ZTIntSettingValue(new ZTCompositeSettingValue("Common", cfg.GetRoot()), "Precision");
    EXPECT_TRUE(cfg.Load());
    EXPECT_FALSE(value->IsRestored());
    int32_t v = 0;
    value->GetInt(&v);
    EXPECT_EQ(v, 0x7FFFFFFF);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SetupTest, OnlyAFileSignedAsOursIsRestored)
{
    const std::string body = "[Application]\r\nSystemCount=3\r\n[Application\\Common]\r\nPrecision=4\r\n";
    const struct Row {
        const char* what;
        std::string text;
        bool accepted;
    } rows[] = {
        {"signed as saved", body + "[Halvorn, LLC]\r\nSignature=Zentrav\r\n", true},
        {"signed first, names in another case, blanks and quotes", "[halvorn, llc]\r\n signature = \"Zentrav\" \r\n" + body, true},
        {"no signature", body, false},
        {"empty file", "", false},
        {"signature of another case", body + "[Halvorn, LLC]\r\nSignature=zentrav\r\n", false},
        {"signature with more text", body + "[Halvorn, LLC]\r\nSignature=Zentrav 2\r\n", false},
        {"signature past the 24 characters read", body + "[Halvorn, LLC]\r\nSignature=Zentrav" + std::string(20, ' ') + "x\r\n", false},
        {"signature in another section", body + "[Application]\r\nSignature=Zentrav\r\n", false},
        {"signature entry empty", body + "[Halvorn, LLC]\r\nSignature=\r\n", false},
        {"signature followed by NUL bytes", body + "[Halvorn, LLC]\r\nSignature=Zentrav" + std::string(3, '\0') + "\r\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = (dir / "setup.ini").string();
        writeFile(path, row.text);
        EXPECT_EQ(ZTSetupConfiguration::IsSignedFile(path), row.accepted);
        ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
        auto* count = new ZTShortSettingValue(cfg.GetRoot(), zt::layout::kKeySystemCount);
        auto* precision = new ZTIntSettingValue(new ZTCompositeSettingValue("Common", cfg.GetRoot()), "Precision");
        EXPECT_EQ(cfg.Load(), row.accepted);
        EXPECT_EQ(cfg.WasRefusedUnsigned(), !row.accepted);
        // A refused file gives nothing at all; an accepted one everything it holds.
        EXPECT_EQ(count->IsRestored(), row.accepted);
        EXPECT_EQ(precision->IsRestored(), row.accepted);
        if (row.accepted) {
            int32_t v = 0;
            precision->GetInt(&v);
            EXPECT_EQ(v, 4);
        }
        EXPECT_EQ(readFile(path), row.text) << "loading never writes";
    }

    // The same file named for one call through a configuration built on another path.
    const std::string unsigned_ = (dir / "unsigned.ini").string();
    writeFile(unsigned_, body);
    ZTSetupConfiguration other((dir / "other.ini").string(), zt::layout::kRootApplication);
    auto* count = new ZTShortSettingValue(other.GetRoot(), zt::layout::kKeySystemCount);
    EXPECT_FALSE(other.Load(unsigned_));
    EXPECT_TRUE(other.WasRefusedUnsigned());
    EXPECT_FALSE(count->IsRestored());
    // A missing file is no refusal: it restores nothing, as before.
    EXPECT_TRUE(other.Load());
    EXPECT_FALSE(other.WasRefusedUnsigned());
    // The registry carries no signature.
    ZTSetupConfiguration last("", zt::layout::kRootApplication);
    EXPECT_TRUE(last.Load());
    EXPECT_FALSE(last.WasRefusedUnsigned());
}

TEST_F(SetupTest, UnreadableFileRestoresNothingAndReportsFailure)
{
    const fs::path path = dir / "folder.ini"; // a folder stands where the file should be
    fs::create_directory(path);
    ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
    auto* value = new ZTIntSettingValue(cfg.GetRoot(), "Precision");
    EXPECT_FALSE(cfg.Load());
    EXPECT_FALSE(value->IsRestored());
}

// ---- where the file lives ----

TEST_F(SetupTest, RelativeNameLivesInThePrivateConfigurationFolder)
{
    ASSERT_FALSE(fs::exists(configFolder()));
    ZTSetupConfiguration cfg(zt::layout::kAutoSaveDefaultFile, zt::layout::kRootAutoSave);
    ASSERT_NE(cfg.GetStorage(), nullptr);
    EXPECT_EQ(cfg.GetStoragePath(), (configFolder() / "ZentravAS.asf").string());
    struct stat st{};
    ASSERT_EQ(::stat(configFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string t = "a";
    (new ZTStringSettingValue(cfg.GetRoot(), "Key"))->SetString(&t);
    ASSERT_TRUE(cfg.Save());
    EXPECT_EQ(readFile(configFolder() / "ZentravAS.asf"), "[AutoSave]\r\nKey=a\r\n[Halvorn, LLC]\r\nSignature=Zentrav\r\n");

    // An absolute path is used as given, not put below the folder.
    const std::string absolute = (dir / "elsewhere.asf").string();
    ZTSetupConfiguration other(absolute, zt::layout::kRootAutoSave);
    EXPECT_EQ(other.GetStoragePath(), absolute);
}

TEST_F(SetupTest, WithoutAConfigurationFolderRelativeNamesGetNoStorage)
{
    writeFile(dir / "notafolder", "x");
    ScopedEnv blocked("XDG_CONFIG_HOME", (dir / "notafolder").string());
    ZTSetupConfiguration cfg(zt::layout::kAutoSaveDefaultFile, zt::layout::kRootAutoSave);
    std::string t = "a";
    (new ZTStringSettingValue(cfg.GetRoot(), "Key"))->SetString(&t);
    EXPECT_EQ(cfg.GetStorage(), nullptr);
    EXPECT_FALSE(cfg.Save());
    EXPECT_FALSE(cfg.Load());
    EXPECT_FALSE(cfg.KeyExists("Key"));

    // A relative target for a file storage opened elsewhere fails the same way.
    ZTSetupConfiguration absolute((dir / "a.asf").string(), zt::layout::kRootAutoSave);
    EXPECT_FALSE(absolute.Save(std::string("b.asf")));
    EXPECT_FALSE(fs::exists(dir / "a.asf"));
}

TEST_F(SetupTest, SaveAndLoadWithAPathUseItForOneCallOnly)
{
    const std::string home = (dir / "home.ini").string();
    const std::string other = (dir / "other.ini").string();
    {
        ZTSetupConfiguration cfg(home, zt::layout::kRootApplication);
        int32_t v = 42;
        (new ZTIntSettingValue(cfg.GetRoot(), "Value"))->SetInt(&v);
        ASSERT_TRUE(cfg.Save(other));
        EXPECT_EQ(cfg.GetStoragePath(), home);
        EXPECT_FALSE(fs::exists(home));
        EXPECT_TRUE(fs::exists(other));
    }
    ZTSetupConfiguration cfg(home, zt::layout::kRootApplication);
    auto* value = new ZTIntSettingValue(cfg.GetRoot(), "Value");
    ASSERT_TRUE(cfg.Load());
    EXPECT_FALSE(value->IsRestored()); // home does not exist
    ASSERT_TRUE(cfg.Load(other));
    ASSERT_TRUE(value->IsRestored());
    int32_t v = 0;
    value->GetInt(&v);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(cfg.GetStoragePath(), home);
    EXPECT_FALSE(cfg.KeyExists("Value")); // asked of home again
}

// ---- every kind through both storages ----

struct Kinds {
    ZTRectSettingValue* rect;
    ZTBoolSettingValue* b;
    ZTByteSettingValue* byte;
    ZTUShortSettingValue* ushort;
    ZTUIntSettingValue* uint;
    ZTDoubleSettingValue* dbl;
    ZTInt64SettingValue* i64;
    ZTShortSettingValue* shrt;
    ZTIntSettingValue* i32;
    ZTStringSettingValue* str;
    std::vector<ZTBaseSettingValue*> all() const { return {rect, b, byte, ushort, uint, dbl, i64, shrt, i32, str}; }
};

Kinds declareKinds(ZTCompositeSettingValue* root)
{
    auto* node = new ZTCompositeSettingValue("Kinds", new ZTCompositeSettingValue("System 00", root));
    return Kinds{new ZTRectSettingValue(node, "WindowRect", 0, 0, 0, 0),
                 new ZTBoolSettingValue(node, "Bool"),
                 new ZTByteSettingValue(node, "AlphaConstant"),
                 new ZTUShortSettingValue(node, "UShort"),
                 new ZTUIntSettingValue(node, "UInt"),
                 new ZTDoubleSettingValue(node, "Double"),
                 new ZTInt64SettingValue(node, "Int64"),
                 new ZTShortSettingValue(node, "Short"),
                 new ZTIntSettingValue(node, "Int"),
                 new ZTStringSettingValue(node, "String")};
}

const RECT kRect{-30, 10, 1920, 1080};
const std::string kText = "D:\\Signal Files\\run 7; \"quoted\" part";

void assignKinds(const Kinds& k)
{
    bool b = true;
    uint8_t byte = 7;
    uint16_t us = 40000;
    uint32_t ui = 0xFFFFFFFFu;
    double d = 0.1;
    int64_t i64 = INT64_MIN;
    int16_t s = -5;
    int32_t i = -123456;
    k.rect->SetRect(&kRect);
    k.b->SetBool(&b);
    k.byte->SetByte(&byte);
    k.ushort->SetUShort(&us);
    k.uint->SetUInt(&ui);
    k.dbl->SetDouble(&d);
    k.i64->SetInt64(&i64);
    k.shrt->SetShort(&s);
    k.i32->SetInt(&i);
    k.str->SetString(&kText);
}

class RoundTrip : public SetupTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Empty for the registry, else a setup file.
    std::string path() const { return GetParam()[0] ? (dir / GetParam()).string() : std::string(); }
};

TEST_P(RoundTrip, EveryKindComesBackEqualAndRestored)
{
    {
        ZTSetupConfiguration cfg(path(), zt::layout::kRootApplication);
        assignKinds(declareKinds(cfg.GetRoot()));
        ASSERT_TRUE(cfg.Save());
    }
    ZTSetupConfiguration cfg(path(), zt::layout::kRootApplication);
    Kinds k = declareKinds(cfg.GetRoot());
    ASSERT_TRUE(cfg.Load());
    for (ZTBaseSettingValue* v : k.all())
        EXPECT_TRUE(v->IsRestored()) << v->GetName();
    RECT r{};
    bool b = false;
    uint8_t byte = 0;
    uint16_t us = 0;
    uint32_t ui = 0;
    double d = 0;
    int64_t i64 = 0;
    int16_t s = 0;
    int32_t i = 0;
    std::string str;
    k.rect->GetRect(&r);
    k.b->GetBool(&b);
    k.byte->GetByte(&byte);
    k.ushort->GetUShort(&us);
    k.uint->GetUInt(&ui);
    k.dbl->GetDouble(&d);
    k.i64->GetInt64(&i64);
    k.shrt->GetShort(&s);
    k.i32->GetInt(&i);
    k.str->GetString(&str);
    EXPECT_EQ(r.left, kRect.left);
    EXPECT_EQ(r.top, kRect.top);
    EXPECT_EQ(r.right, kRect.right);
    EXPECT_EQ(r.bottom, kRect.bottom);
    EXPECT_TRUE(b);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(us, 40000);
    EXPECT_EQ(ui, 0xFFFFFFFFu);
    EXPECT_EQ(d, 0.1);
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_EQ(s, -5);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(str, kText);

    // The entries are where the layout says.
    if (path().empty()) {
        EXPECT_EQ(registry().getString(RegRoot::CurrentUser, kLastConfig + "\\Application\\System 00\\Kinds", "Int"),
                  std::optional<std::string>("-123456"));
    } else {
        EXPECT_EQ(zt::win::profile::find("Application\\System 00\\Kinds", "Int", path()),
                  std::optional<std::string>("-123456"));
    }
}

INSTANTIATE_TEST_SUITE_P(Setup, RoundTrip, ::testing::Values("", "kinds.ini"),
                         [](const auto& info) { return std::string(info.param[0] ? "file" : "registry"); });

// ---- saves that cannot complete ----

// Makes every write beyond `bytes` into a regular file fail (EFBIG) for the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{bytes, m_old.rlim_max};
        m_ok = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

void assignLarge(ZTCompositeSettingValue* root, const std::string& tag)
{
    for (int c = 0; c < 20; ++c) {
        auto* ch = new ZTCompositeSettingValue(zt::layout::ChannelNodeName(c), root);
        std::string t = tag + " channel " + std::to_string(c);
        (new ZTStringSettingValue(ch, "Name"))->SetString(&t);
    }
}

// Makes every new file descriptor fail (EMFILE) for the scope: the temporary file cannot be made,
// as in a folder the user may not write.
class NoNewDescriptors {
public:
    NoNewDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lim{0, m_old.rlim_max};
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
    }
    ~NoNewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

enum class SaveFailure { WriteFails, NoTemporaryFile, ReadOnlyFolder };

class FailedFileSave : public SetupTest, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(FailedFileSave, ReturnsFalseAndKeepsTheOldFile)
{
    const fs::path folder = dir / "setups";
    fs::create_directory(folder);
    const std::string path = (folder / "setup.ini").string();
    {
        ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
        assignLarge(cfg.GetRoot(), "old");
        ASSERT_TRUE(cfg.Save());
    }
    const std::string before = readFile(path);

    ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
    assignLarge(cfg.GetRoot(), "new");
    bool saved = true;
    switch (GetParam()) {
    case SaveFailure::WriteFails: {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        saved = cfg.Save();
        break;
    }
    case SaveFailure::NoTemporaryFile: {
        NoNewDescriptors limit;
        ASSERT_TRUE(limit.ok());
        saved = cfg.Save();
        break;
    }
    case SaveFailure::ReadOnlyFolder: {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        const bool writable = ::access(folder.c_str(), W_OK) == 0;
        if (!writable)
            saved = cfg.Save();
        fs::permissions(folder, fs::perms::owner_all);
        if (writable)
            GTEST_SKIP() << "the folder mode does not stop this user (root); NoTemporaryFile covers the path";
        break;
    }
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"setup.ini"});
}

INSTANTIATE_TEST_SUITE_P(Setup, FailedFileSave,
                         ::testing::Values(SaveFailure::WriteFails, SaveFailure::NoTemporaryFile,
                                           SaveFailure::ReadOnlyFolder),
                         [](const auto& info) {
                             switch (info.param) {
                             case SaveFailure::WriteFails: return std::string("write_fails");
                             case SaveFailure::NoTemporaryFile: return std::string("no_temporary_file");
                             case SaveFailure::ReadOnlyFolder: return std::string("read_only_folder");
                             }
                             return std::string();
                         });

TEST_F(SetupTest, RegistrySaveThatCannotCompleteKeepsTheOldConfiguration)
{
    {
        ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
        assignLarge(cfg.GetRoot(), "old");
        ASSERT_TRUE(cfg.Save());
    }
    const std::string storeFile = (dir / "registry").string();
    const std::string before = readFile(storeFile);
    const auto namesBefore = folderNames(dir.path());
    {
        ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
        assignLarge(cfg.GetRoot(), "new");
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(cfg.Save());
    }
    EXPECT_EQ(readFile(storeFile), before);
    EXPECT_EQ(folderNames(dir.path()), namesBefore);
    EXPECT_EQ(registry().getString(RegRoot::CurrentUser, kLastConfig + "\\Application\\Channel 03", "Name"),
              std::optional<std::string>("old channel 3"));
}

// ---- the registry ----

TEST_F(SetupTest, RegistrySaveReplacesOnlyTheLastConfiguration)
{
    ZTAppProfile& profile = ZTAppProfile::GetApplicationProfile();
    ASSERT_TRUE(profile.WriteProfileString("Application", "AutoRestore", "true"));
    {
        ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
        int32_t v = 1;
        (new ZTIntSettingValue(new ZTCompositeSettingValue("Stale", cfg.GetRoot()), "Value"))->SetInt(&v);
        ASSERT_TRUE(cfg.Save());
    }
    ASSERT_TRUE(registry().keyExists(RegRoot::CurrentUser, kLastConfig + "\\Application\\Stale"));
    {
        ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
        int16_t n = 2;
        (new ZTShortSettingValue(cfg.GetRoot(), "SystemCount"))->SetShort(&n);
        ASSERT_TRUE(cfg.Save());
    }
    EXPECT_FALSE(registry().keyExists(RegRoot::CurrentUser, kLastConfig + "\\Application\\Stale"));
    EXPECT_EQ(registry().getString(RegRoot::CurrentUser, kLastConfig + "\\Application", "SystemCount"),
              std::optional<std::string>("2"));
    // No signature goes into the registry.
    EXPECT_EQ(registry().subKeys(RegRoot::CurrentUser, kLastConfig), std::optional(std::vector<std::string>{"Application"}));

    ZTRegSettingStorage storage;
    EXPECT_EQ(storage.GetApplicationKey(), "Software\\Vorn\\Zentrav");
    storage.Clear();
    EXPECT_FALSE(registry().keyExists(RegRoot::CurrentUser, kLastConfig));
    EXPECT_EQ(profile.GetProfileString("Application", "AutoRestore"), "true");
}

TEST_F(SetupTest, AutoSaveRootWithEmptyPathGoesToTheRegistry)
{
    ZTSetupConfiguration cfg("", zt::layout::kRootAutoSave);
    EXPECT_NE(dynamic_cast<ZTRegSettingStorage*>(cfg.GetStorage()), nullptr);
    EXPECT_EQ(cfg.GetStoragePath(), "");
    std::string t = "/data/auto";
    (new ZTStringSettingValue(cfg.GetRoot(), "Folder"))->SetString(&t);
    ASSERT_TRUE(cfg.Save());
    EXPECT_EQ(registry().getString(RegRoot::CurrentUser, kLastConfig + "\\AutoSave", "Folder"),
              std::optional<std::string>("/data/auto"));
    EXPECT_TRUE(cfg.KeyExists("Folder"));
    EXPECT_FALSE(fs::exists(configFolder()));
}

TEST_F(SetupTest, RegistryExistsAsksForTheValueItself)
{
    ZTRegSettingStorage storage;
    EXPECT_FALSE(storage.Exists("Application", "Comment"));
    EXPECT_EQ(storage.Read("Application", "Comment"), "");
    ASSERT_TRUE(storage.Write("Application", "Comment", "No such entry"));
    EXPECT_TRUE(storage.Exists("Application", "Comment"));
    EXPECT_EQ(storage.Read("Application", "Comment"), "No such entry");
    ASSERT_TRUE(storage.Write("Application", "Empty", ""));
    EXPECT_TRUE(storage.Exists("Application", "Empty"));
    storage.SetPath("/ignored");
    EXPECT_EQ(storage.GetPath(), "");
}

// ---- text that must not become structure ----

TEST_F(SetupTest, LineBreaksInAValueCannotInjectEntries)
{
    const std::string path = (dir / "inject.ini").string();
    const std::string hostile = "x\r\n[Application]\r\nSystemCount=99";
    {
        ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
        auto* common = new ZTCompositeSettingValue("Common", cfg.GetRoot());
        (new ZTStringSettingValue(common, "Comment"))->SetString(&hostile);
        int16_t one = 1;
        (new ZTShortSettingValue(cfg.GetRoot(), "SystemCount"))->SetShort(&one);
        ASSERT_TRUE(cfg.Save());
    }
    EXPECT_EQ(readFile(path), "[Application\\Common]\r\n"
                              "Comment=x  [Application]  SystemCount=99\r\n"
                              "[Application]\r\n"
                              "SystemCount=1\r\n"
                              "[Halvorn, LLC]\r\n"
                              "Signature=Zentrav\r\n");
    ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
    auto* comment = new ZTStringSettingValue(new ZTCompositeSettingValue("Common", cfg.GetRoot()), "Comment");
    auto* count = new ZTShortSettingValue(cfg.GetRoot(), "SystemCount");
    ASSERT_TRUE(cfg.Load());
    std::string text;
    comment->GetString(&text);
    EXPECT_EQ(text, "x  [Application]  SystemCount=99");
    int16_t n = 0;
    count->GetShort(&n);
    EXPECT_EQ(n, 1);
}

// Reading trims blanks and one pair of quotes off a value; what the program writes reads back the
// same, and keeps reading back the same after another round.
TEST_F(SetupTest, ValuesWithBlanksOrQuotesAtTheirEndsReadBackAsWritten)
{
    const std::string values[] = {"plain", " lead", "trail ", "\tboth\t", "\"quoted\"", "'single'",
                                  "\"", "\"open", "a \"b\" c", "\" x=\"", ""};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string path = (dir / "values.ini").string();
        {
            ZTFileSettingStorage storage(path);
            ASSERT_TRUE(storage.Write("Section", "Key", value));
        }
        ZTFileSettingStorage storage(path);
        ASSERT_TRUE(storage.Refresh());
        EXPECT_EQ(storage.Read("Section", "Key"), value);
    }
    // A line break goes as a blank; from then on the value stays as it is.
    const std::string path = (dir / "break.ini").string();
    ZTFileSettingStorage first(path);
    ASSERT_TRUE(first.Write("Section", "Key", "\"\rfix=\""));
    ZTFileSettingStorage second(path);
    ASSERT_TRUE(second.Refresh());
    const std::string once = second.Read("Section", "Key");
    EXPECT_EQ(once, "\" fix=\"");
    ASSERT_TRUE(second.Write("Section", "Key", once));
    ZTFileSettingStorage third(path);
    ASSERT_TRUE(third.Refresh());
    EXPECT_EQ(third.Read("Section", "Key"), once);
}

// Another writer may change the file in place within the file clock's tick: same inode, size and
// time. What was read that close to a change is read again, so the new value is seen.
TEST_F(SetupTest, AFileRewrittenInPlaceWithinItsClockTickIsReadAgain)
{
    const std::string path = (dir / "tick.ini").string();
    auto put = [&](const char* text) {
        FILE* f = std::fopen(path.c_str(), fs::exists(path) ? "r+" : "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    put("[S]\r\nK=1\r\n");
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ZTFileSettingStorage storage(path);
    EXPECT_EQ(storage.Read("S", "K"), "1");

    put("[S]\r\nK=2\r\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(storage.Read("S", "K"), "2");
}

// Content held for one load is the file as read at the hold's start: a storage pointed at a file
// just before the hold reads it then, and a change during the hold is not seen until it ends.
TEST_F(SetupTest, HeldContentIsTheFileAtTheHoldsStartEvenWhenNotYetRead)
{
    const std::string a = (dir / "a.ini").string(), b = (dir / "b.ini").string();
    for (const auto& [path, text] : {std::pair{a, "[S]\r\nK=a\r\n"}, std::pair{b, "[S]\r\nK=b\r\n"}}) {
        std::ofstream(path, std::ios::binary) << text;
    }
    ZTFileSettingStorage storage(a);
    storage.SetPath(b);
    {
        const ZTReplaceableSettingStorage::HeldScope hold(&storage);
        EXPECT_TRUE(storage.MayHoldSection("S"));
        EXPECT_EQ(storage.Read("S", "K"), "b");
        std::ofstream(b, std::ios::binary | std::ios::trunc) << "[S]\r\nK=changed, longer\r\n";
        EXPECT_EQ(storage.Read("S", "K"), "b");
    }
    EXPECT_EQ(storage.Read("S", "K"), "changed, longer");
}

TEST_F(SetupTest, NamesThatWouldBecomeStructureAreRefused)
{
    const std::string bad[] = {"a]b", "a=b", "a\rb", "a\nb", "[a", ";a"};
    ZTFileSettingStorage file((dir / "names.ini").string());
    ZTRegSettingStorage reg;
    for (ZTPersistentSettingStorage* storage : {static_cast<ZTPersistentSettingStorage*>(&file),
                                                static_cast<ZTPersistentSettingStorage*>(&reg)}) {
        for (const std::string& name : bad) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(storage->Write("Section", name, "v"));
            EXPECT_FALSE(storage->Write(name, "Key", "v"));
        }
    }
    EXPECT_FALSE(fs::exists(dir / "names.ini"));
    EXPECT_FALSE(registry().keyExists(RegRoot::CurrentUser, kLastConfig));

    // In a whole save a refused entry is left out and the rest is saved.
    const std::string path = (dir / "partial.ini").string();
    ZTSetupConfiguration cfg(path, zt::layout::kRootApplication);
    int32_t v = 3;
    (new ZTIntSettingValue(cfg.GetRoot(), "Bad=Key"))->SetInt(&v);
    (new ZTIntSettingValue(cfg.GetRoot(), "Good"))->SetInt(&v);
    ASSERT_TRUE(cfg.Save());
    EXPECT_EQ(readFile(path), "[Application]\r\nGood=3\r\n[Halvorn, LLC]\r\nSignature=Zentrav\r\n");
}

// ---- reading a setup file ----

TEST_F(SetupTest, FileStorageFindsSectionsExactlyWithoutRegardToCase)
{
    const std::string path = (dir / "read.ini").string();
    const std::string longValue(1000, 'v');
    writeFile(path, "[Application\\Common]\nA=1\nEmpty=\n[application\\COMMON\\deep]\nLong=" + longValue + "\n");
    ZTFileSettingStorage storage(path);
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"application\\common", "a", "1"},
        {"APPLICATION\\Common\\Deep", "LONG", longValue},
        {"Application\\Comm", "A", ""},   // a part of a name is not the name
        {"Common", "A", ""},
        {"Application\\Common", "B", ""},
        {"Application\\Common", "Empty", ""}, // an empty text counts as absent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(storage.Read(c.section, c.key), c.expected);
        EXPECT_EQ(storage.Exists(c.section, c.key), !c.expected.empty());
    }
    // A reader passes over the keys of a section the storage says it lacks: it says so only where
    // Read finds nothing of that section.
    for (const char* section : {"application\\common", "APPLICATION\\Common\\Deep"})
        EXPECT_TRUE(storage.MayHoldSection(section)) << section;
    for (const char* section : {"Application\\Comm", "Common", "Later"})
        EXPECT_FALSE(storage.MayHoldSection(section)) << section;
    // Nor does it walk a branch the file has no section at or below: the parts of a name count
    // whole, up to a backslash.
    for (const char* section : {"APPLICATION", "application\\common", "Application\\Common\\DEEP"})
        EXPECT_TRUE(storage.MayHoldSectionOrBelow(section)) << section;
    for (const char* section : {"Applic", "Application\\Comm", "Application\\Common\\Deep\\More", "Common",
                                "Common\\Deep", "Later"})
        EXPECT_FALSE(storage.MayHoldSectionOrBelow(section)) << section;
    // A section written after the path was set is read at once.
    ASSERT_TRUE(storage.Write("Later", "Key", "yes"));
    EXPECT_EQ(storage.Read("later", "key"), "yes");
    EXPECT_TRUE(storage.MayHoldSection("LATER"));
    EXPECT_TRUE(storage.MayHoldSectionOrBelow("LATER"));
    ASSERT_TRUE(storage.Write("Application\\Common", "A", "2"));
    EXPECT_EQ(storage.Read("Application\\Common", "A"), "2");
    storage.Clear();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(storage.Read("Later", "Key"), "");
    EXPECT_FALSE(storage.MayHoldSection("Later"));
    EXPECT_FALSE(storage.MayHoldSectionOrBelow("Application"));
}

TEST_F(SetupTest, FileStorageFindsASectionAnewInANewVersionOfTheFile)
{
    // The storage remembers where it last found a section; a file whose sections moved must not
    // be read at the old places, held or not.
    const std::string path = (dir / "moved.ini").string();
    writeFile(path, "[A]\nK=1\n[B]\nK=2\n");
    ZTFileSettingStorage storage(path);
    EXPECT_EQ(storage.Read("A", "K"), "1");
    EXPECT_EQ(storage.Read("B", "K"), "2");
    writeFile(path, "[B]\nK=30\nJ=31\n[A]\nK=40\n");
    EXPECT_EQ(storage.Read("B", "K"), "30");
    {
        ASSERT_TRUE(storage.Refresh());
        const ZTReplaceableSettingStorage::HeldScope hold(&storage);
        EXPECT_EQ(storage.Read("A", "K"), "40");
        EXPECT_EQ(storage.Read("B", "J"), "31");
        EXPECT_EQ(storage.Read("A", "J"), "");
    }
    writeFile(path, "[A]\nK=5\n");
    EXPECT_EQ(storage.Read("A", "K"), "5");
    EXPECT_EQ(storage.Read("B", "K"), "");
}

} // namespace
