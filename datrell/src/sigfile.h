#pragma once
// Reading and writing signal files (".sig"): a 512-byte header, then the sample codes.
//
// The codec knows nothing of the buffer class: the reader turns a byte source into a checked
// description plus freshly committed samples, and the writer takes a plain snapshot of the buffer's
// fields. The buffer swaps a loaded result in only when everything succeeded.
#include "com/hresult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zt::datrell::sig {

// Where the bytes of a file come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Exactly n bytes at offset; false when they are not all there.
    virtual bool read(std::int64_t offset, void* dst, std::size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(size_); }
    bool read(std::int64_t offset, void* dst, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

class FileSource final : public ByteSource {
public:
    // An existing regular file opened for reading; null when it cannot be.
    static std::unique_ptr<FileSource> open(const std::string& path);
    ~FileSource() override;
    std::int64_t size() const override { return size_; }
    bool read(std::int64_t offset, void* dst, std::size_t n) override;

private:
    FileSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::int64_t size_;
};

// Which part of a file to read. Record numbers are 1-based; pre and post are the samples before and
// from the trigger (both kWhole, or both negative, means the whole record).
inline constexpr std::int32_t kWhole = 0x7FFFFFFF;
struct Selection {
    std::int32_t startRecord = 1;
    std::int32_t records = kWhole;
    std::int32_t pre = kWhole;
    std::int32_t post = kWhole;
};

// What a header says about the buffer it holds. Resolution keeps its sign: negative means the codes
// rise with the value.
struct Description {
    std::string name;
    std::string comment;
    std::string units;
    double unitsFactor = 1.0;
    std::int32_t records = 0;
    double start = 0.0;
    double finish = 0.0;
    std::int64_t size = 0;
    double min = 0.0;
    double max = 0.0;
    double scale = 1.0;
    std::int32_t resolution = 0;
    std::uint32_t impedCoupling = 0;
    std::uint32_t dateTime = 0;
    std::int32_t sampleBits = 0;
    // The channel's sample offset when the header carries one, else 0.
    std::int32_t sampleOffset = 0;
};

// The record layout of board-specific (record mode 1) files.
struct BoardLayout {
    std::uint32_t boardType = 0;
    std::int64_t segment = 0;  // S
    std::int64_t depth = 0;    // D
    std::uint32_t mode = 0;    // channel mode plus the record-flag bits 0x10 and 0x20
    double intervalNs = 0.0;   // T
    bool correct = false;      // trigger correction from a stored value
    bool halveAddress = false; // channel mode exactly 1
    int width = 0;
};

struct Record {
    std::int64_t start = 0;
    std::int64_t trigger = 0;
    std::int64_t end = 0;
};

// Records that fit the memory, and record n (1-based) before the trigger correction.
std::int64_t layoutCount(const BoardLayout& l);
// False when the layout cannot place the record.
bool layoutRecord(const BoardLayout& l, std::int64_t n, Record& r);
// Applies the trigger correction with the stored value v.
void correctRecord(const BoardLayout& l, std::int64_t n, std::uint16_t v, Record& r);

// A checked header: the description and every address run the data pass will read, all inside the
// file.
struct ReadPlan {
    Description desc;
    int width = 0;            // bytes per stored code
    std::int32_t zero = 0;    // code stored for sample code 0
    bool invert = false;      // 8-bit codes stored inverted
    bool interleaved = false; // even and odd samples in two halves of the sample area
    bool swapHalves = false;  // interleaved, odd samples first
    std::int64_t fileSize = 0;
    std::int64_t secondHalf = 0; // byte offset of the second half when interleaved
    int recordMode = 0;
    std::int64_t depth = 0;
    // Record mode 0: one record, read as up to two runs.
    std::int64_t runStart[2] = {0, 0};
    std::int64_t runCount[2] = {0, 0};
    // Record mode 2: the first record's address and the distance between records.
    std::int64_t firstAddress = 0;
    std::int64_t stride = 0;
    // Record mode 1: the layout, the first record and the samples before each trigger.
    BoardLayout layout;
    std::int64_t firstRecord = 0;
    std::int64_t pre = 0;
};

// Reads and checks the header and the record runs, without reading samples (except the stored
// values the record-mode-1 trigger correction needs). E_FAIL for anything the file cannot back.
HRESULT readHeader(ByteSource& src, const Selection& sel, ReadPlan& plan);

// Reads Records x Size codes of a checked plan into dst, record after record.
HRESULT readSamples(ByteSource& src, const ReadPlan& plan, std::int32_t* dst);

// The page service the reader commits sample memory from. prefault (optional) backs a committed
// block with memory before it is filled.
struct Pages {
    void* (*commit)(std::size_t bytes);
    bool (*release)(void* p);
    bool (*prefault)(void* p, std::size_t bytes) = nullptr;
};

struct Loaded {
    ReadPlan plan;
    void* memory = nullptr;
    std::int64_t bytes = 0; // whole pages
};

// Header, commit and data pass. On failure nothing stays committed and `out` holds no memory.
HRESULT load(ByteSource& src, const Selection& sel, const Pages& pages, Loaded& out);

// Page-rounded bytes for records x size 32-bit codes; nothing when that is not representable.
std::optional<std::int64_t> sampleBytes(std::int32_t records, std::int64_t size);

// ---- Writing ----

// The buffer's fields the writer uses, as a snapshot. Resolution is the magnitude; the samples are
// the buffer's own memory in the coding of `type`.
struct SaveSource {
    std::string name;
    std::string comment;
    std::string units;
    double unitsFactor = 1.0;
    std::int32_t type = 0;
    std::int32_t records = 1;
    double start = 0.0;
    double finish = 0.0;
    std::int64_t size = 0;
    double min = 0.0;
    double max = 0.0;
    double scale = 1.0;
    std::int32_t resolution = 0;
    std::int32_t polarity = 1;
    std::uint32_t impedCoupling = 0;
    std::uint32_t dateTime = 0;
    std::uint32_t trigConfig = 0;
    std::int32_t sampleBits = 12;
    std::int64_t sampleRate = 0;
    std::int16_t multiSampleCount = 1;
    std::int32_t sampleOffset = 0;
    const void* samples = nullptr;
    std::int64_t sampleBytes = 0;
};

struct HeaderPlan {
    std::uint8_t header[512] = {};
    int width = 0;
    std::int32_t zero = 0;
};

// The complete header for a buffer; E_FAIL when the buffer cannot be written.
HRESULT buildHeader(const SaveSource& s, HeaderPlan& out);

// The name a requested file name is saved under: ".sig" kept, ".wfp" replaced, else ".sig" added.
std::string signalFileName(const std::string& requested);

struct WriteOptions {
    // Tests: the writer behaves as if the disk took only this many bytes.
    std::int64_t failAfterBytes = -1;
};

// Writes the file whole or not at all: a fresh temporary file in the target folder is written,
// flushed and renamed over `path` (taken as is). On failure the temporary file is gone and an
// existing file at `path` is untouched.
HRESULT writeFile(const std::string& path, const SaveSource& s, const WriteOptions& opt = {});

} // namespace zt::datrell::sig
