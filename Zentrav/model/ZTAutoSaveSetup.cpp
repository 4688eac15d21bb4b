/*
 * Moves the auto-save settings between a plain struct, a settings node and a setup file. Writing
 * declares the five leaves, assigns them and lets a configuration save the tree; loading declares
 * the same leaves, restores them from the file and copies the usable ones into a node that the
 * caller owns. The restored mark on a leaf carries the result: a leaf without it holds no value
 * from the file.
 */
#include "model/ZTAutoSaveSetup.h"

#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"

namespace {

template <typename T>
T* Leaf(ZTCompositeSettingValue* node, const char* key)
{
    // An existing leaf of the wanted type is reused, so writing the same node twice updates its
    // leaves instead of adding a name twice. A new leaf is tied to its parent through the
    // constructor; callers here never delete it.
    if (auto* existing = dynamic_cast<T*>(node->FindItem(key)))
        return existing;
    return new T(node, key);
}

// The leaves in file order: Path, Prefix, InterSampleDelay, Records, Channels.
void DeclareLeaves(ZTCompositeSettingValue* node)
{
    Leaf<ZTStringSettingValue>(node, "Path");
    Leaf<ZTStringSettingValue>(node, "Prefix");
    Leaf<ZTIntSettingValue>(node, "InterSampleDelay");
    Leaf<ZTUIntSettingValue>(node, "Records");
    Leaf<ZTStringSettingValue>(node, "Channels");
}

} // namespace

void ZTWriteAutoSaveNode(ZTCompositeSettingValue* node, const ZTAutoSaveSettings& s)
{
    DeclareLeaves(node);
    auto set = [node](const char* key, auto apply) {
        ZTBaseSettingValue* leaf = node->GetItem(key);
        apply(leaf);
        // No Load has run on this node, so the mark is set by hand; without it readers would treat
        // the assigned value as absent.
        leaf->MarkRestored();
    };
    set("Path", [&](ZTBaseSettingValue* v) { v->SetString(&s.path); });
    set("Prefix", [&](ZTBaseSettingValue* v) { v->SetString(&s.prefix); });
    set("InterSampleDelay", [&](ZTBaseSettingValue* v) { v->SetInt(&s.interSampleDelay); });
    set("Records", [&](ZTBaseSettingValue* v) { v->SetUInt(&s.records); });
    set("Channels", [&](ZTBaseSettingValue* v) { v->SetString(&s.channels); });
}

std::unique_ptr<ZTCompositeSettingValue> ZTMakeAutoSaveNode(const ZTAutoSaveSettings& settings)
{
    auto node = std::make_unique<ZTCompositeSettingValue>(zt::layout::kRootAutoSave);
    ZTWriteAutoSaveNode(node.get(), settings);
    return node;
}

bool ZTSaveAutoSaveFile(const std::string& path, const ZTAutoSaveSettings& settings)
{
    // The configuration opens the named file itself: an empty path would open the registry.
    if (path.empty())
        return false;
    ZTSetupConfiguration config(path, zt::layout::kRootAutoSave);
    ZTWriteAutoSaveNode(config.GetRoot(), settings);
    return config.Save();
}

std::unique_ptr<ZTCompositeSettingValue> ZTLoadAutoSaveFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    ZTSetupConfiguration config(path, zt::layout::kRootAutoSave);
    config.SetSignatureRequired(false);
    // The leaves must exist before Load, which restores declared nodes.
    DeclareLeaves(config.GetRoot());
    if (!config.Load())
        return nullptr;
    // The values move into a node of our own: the configuration's tree goes with it.
    auto node = std::make_unique<ZTCompositeSettingValue>(zt::layout::kRootAutoSave);
    DeclareLeaves(node.get());
    ZTCompositeSettingValue* root = config.GetRoot();
    auto copy = [&](const char* key, auto move) {
        const ZTBaseSettingValue* from = root->GetRestoredItem(key);
        // A key that is absent or malformed in the file is passed over, so its leaf in the new
        // node stays unmarked and the reader keeps its default.
        if (!from || from->IsMalformed())
            return;
        ZTBaseSettingValue* to = node->GetItem(key);
        move(from, to);
        to->MarkRestored();
    };
    auto text = [](const ZTBaseSettingValue* f, ZTBaseSettingValue* t) {
        std::string v;
        f->GetString(&v);
        t->SetString(&v);
    };
    copy("Path", text);
    copy("Prefix", text);
    copy("InterSampleDelay", [](const ZTBaseSettingValue* f, ZTBaseSettingValue* t) {
        int32_t v = 0;
        f->GetInt(&v);
        t->SetInt(&v);
    });
    copy("Records", [](const ZTBaseSettingValue* f, ZTBaseSettingValue* t) {
        uint32_t v = 0;
        f->GetUInt(&v);
        t->SetUInt(&v);
    });
    copy("Channels", text);
    return node;
}
