#pragma once
// The buffer of a math channel: combines one or two source buffers sample by sample into 32-bit
// codes of its own data object. Opcodes 1 to 4 (sum, difference, product, quotient) work on the
// overlap of the two sources' time windows; 5 and 6 (derivative, integral) transform source 1;
// 7 and 8 (correlation, convolution) slide a template of at most 1024 samples, taken from source
// 2 or from the first half of the only source, over source 1. The worker recomputes whenever a
// source publishes new data.
//
// Scaled values are integer microvolts with the sign of the codes (codes fall as the value rises):
// V(c) = c * K / res - sign(K) * dcOffset * 1000, K = range * 500 (negated for an inverted source
// of opcodes 5 to 8), and a value v becomes the result code v * resR / (rangeR * 500). Every step
// is exact integer arithmetic with truncating division and saturation; a source whose resolution,
// period or range leaves a divisor of 0 gives an empty result (size 0, one record).
//
// Locks: this buffer exclusive, then source 1 shared, then source 2 shared; the operation runs
// under the class mutex, so the operations of all math buffers run one at a time.
#include "engine/ZTProducerConsumer.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ZTMathBuffer : public ZTPCBuffer {
public:
    enum Opcode : int {
        kAdd = 1,
        kSubtract = 2,
        kMultiply = 3,
        kDivide = 4,
        kDerivative = 5,
        kIntegral = 6,
        kCorrelation = 7,
        kConvolution = 8,
    };
    // The longest template of a correlation or convolution.
    static constexpr int64_t kMaxTemplateLength = 1024;

    // source2 may be null. The shared owners keep the sources alive while the worker reads them.
    ZTMathBuffer(std::shared_ptr<IDirectVornBuffer> source1, std::shared_ptr<IDirectVornBuffer> source2, int opcode);
    ~ZTMathBuffer() override;

    // Selects the operation (1 to 8; any other opcode changes nothing and answers false) under the
    // exclusive lock; the next request recomputes.
    bool SetOpcode(int opcode);
    // The longest source an opcode uses whole: the template limit for 7 and 8, no limit otherwise.
    static uint64_t GetMaxSourceLength(int opcode);

    // The sources as given to the constructor (operations 5 to 8 may use them in the other order).
    IDirectVornBuffer* GetSource1() const { return m_source1.get(); }
    IDirectVornBuffer* GetSource2() const { return m_source2.get(); }
    int GetOpcode() const { return m_opcode.load(); }
    // Of the last computation (operations 5 to 8).
    int64_t GetSourceLength() const { return m_sourceLength.load(); }
    int64_t GetTemplateLength() const { return m_templateLength.load(); }
    int64_t GetTemplateOffset() const { return m_templateOffset.load(); }

protected:
    friend class IDirectVornBuffer; // Create calls OnCreated

    void OnCreated() override;
    bool Compute() override;
    bool Publish() override;
    bool CheckSources() override;
    bool ConfigureResult() override;

private:
    using Operation = bool (ZTMathBuffer::*)();

    // Source descriptions of the current computation, read once under the sources' locks.
    struct Side {
        IDirectVornBuffer* buffer = nullptr;
        ZTBufferInfo info;
        int64_t length = 0;   // samples per record used
        uint32_t records = 0; // records used
        int64_t period = 0;   // picoseconds per sample (from the data object's axis for 1 to 4)
    };

    // Size 0, one record, in the block and the data object; the cycle publishes it as the result.
    void EmptyResult();
    // The data object's Min and Max: the result's input range around 0 V.
    void PutVoltRange();
    // The routine of the current opcode, under the class mutex and the sources' shared locks.
    bool RunOperation();

    bool Combine();     // 1 to 4
    bool Derivative();  // 5
    bool Integral();    // 6
    bool Correlation(); // 7
    bool Convolution(); // 8

    std::shared_ptr<IDirectVornBuffer> m_source1;
    std::shared_ptr<IDirectVornBuffer> m_source2;

    Operation m_operation = nullptr;
    std::atomic<int64_t> m_sourceLength{0};
    std::atomic<int64_t> m_templateLength{0};
    std::atomic<int64_t> m_templateOffset{0};
    std::atomic<int> m_opcode{0};

    // Between ConfigureResult, CheckSources and the routine of one Compute (the worker's, or the
    // constructor's before the worker starts).
    Side m_side1;
    Side m_side2;
    bool m_empty = false;      // the result is the empty one
    int64_t m_mHalf = 0;       // half-spans of source 1 and 2, mV
    int64_t m_uHalf = 0;
    double m_startSeconds = 0; // opcodes 1 to 4: start of the common window
};
