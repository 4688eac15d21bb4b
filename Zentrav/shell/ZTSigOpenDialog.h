#pragma once
// File > Load Channel's dialog (template 5000 below the file dialog): several signal files may be
// chosen; the highlighted one is shown as a small picture of its signal (ZTPreview) beside four
// lines of its header and its comment. A file too large to load whole shows only its header and a
// notice in place of the picture. Everything runs on the GUI thread; the preview loads at most a
// file of the deep-memory lower bound there.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/filedialog.h"
#endif

#include <QImage>

struct IGlobal;
namespace zt::gdi {
class Dc;
}

// The notice of a file too large to preview, broken into lines that fit 80 % of the area (counted
// as characters times the average width; a longer word stands alone), and where the block starts:
// the first line's top lies `firstLineOffset` above the area's middle.
struct ZTPreviewTextLayout {
    std::vector<std::string> lines;
    int firstLineOffset = 0;
};
ZTPreviewTextLayout ZTLayoutPreviewText(const std::string& text, int areaWidth, int averageCharWidth, int lineHeight);

// The values of the sample-format and bytes-per-sample lines: "Float" (0xF000), "Double" (0xF100)
// or "<bits> bit"; (bits + 7) / 8 bytes, where 0 reads 1 and 3 reads 4.
std::string ZTSampleFormatText(int format, int bits);
int ZTBytesPerSample(int bits);

class ZTPreview : public zt::ui::PushButton {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "ZTPreview";
    static constexpr std::uint32_t kTraceColour = 0x0400FFFF; // yellow on the library's black background
    static constexpr std::uint32_t kNoticeColour = 0x00FFFF;
    static constexpr std::uint32_t kTooLargeText = 59397;

    explicit ZTPreview(QWidget* parent = nullptr);

    // Where the small-file limit and the data-object global object come from. Unset members: the
    // application's deep-memory lower bound and its global object.
    struct Sources {
        std::function<int64_t()> lowerBound;
        std::function<IGlobal*()> global;
    };
    static void SetSources(Sources sources);

    void SetFile(const std::string& path);
    const std::string& GetFile() const { return m_file; }
    void SetPreviewMode(bool on) { m_previewMode = on; }
    // Blanks the rectangle (the client area when null) inside a 1-pixel border in the button face
    // colour; the values no longer describe a file. A null context draws into the control's picture.
    void Clear(zt::gdi::Dc* dc, const QRect* rect);
    // Reads the file and draws its picture or notice; whether the values describe the file. A null
    // context draws into the control's picture and repaints it.
    bool Draw(zt::gdi::Dc* dc, const QRect* rect);

    bool IsValid() const { return m_valid; }
    int64_t GetSampleCount() const { return m_sampleCount; }
    int GetRecordCount() const { return m_recordCount; }
    int GetSampleBits() const { return m_sampleBits; }
    int GetSampleFormat() const { return m_sampleFormat; }
    const std::string& GetComment() const { return m_comment; }
    // The control's picture as the last Draw left it.
    const QImage& Picture() const { return m_picture; }

    static void RegisterClass();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool DrawInto(zt::gdi::Dc& dc, const QRect& rect);
    bool DrawSmall(zt::gdi::Dc& dc, const QRect& area);
    bool DrawLarge(zt::gdi::Dc& dc, const QRect& area);

    bool m_previewMode = true;
    int64_t m_sampleCount = 0;
    int m_recordCount = 0;
    int m_sampleBits = 0;
    int m_sampleFormat = 0;
    bool m_valid = false;
    std::string m_file;
    std::string m_comment;
    QImage m_picture;
};

class ZTSigOpenDialog : public zt::ui::ExtendedFileDialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 5000;
    static constexpr std::uint32_t kPreview = 5001, kFormat = 5003, kSamples = 5004, kRecords = 5005,
                                   kShowPreview = 5006, kBytes = 5007, kComment = 1392;

    explicit ZTSigOpenDialog(const std::string& initialFolder, QWidget* parent = nullptr);

    ZTPreview* GetPreview() const { return m_preview; }
    // Draws the preview (when `show`) and writes the five texts.
    void UpdatePreview(bool show);

protected:
    bool onInitDialog() override;
    void onSelectionChange(const std::string& path) override;
    void onFolderChange(const std::string& folder) override;

private:
    bool m_showPreview = true;
    ZTPreview* m_preview = nullptr;
};

// Registers template 5000, the preview's class and the strings (once).
void ZTRegisterSigOpenResources();
