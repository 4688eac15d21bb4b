// Helper program of the class-mutex tests: another running instance whose derived buffer of one
// class tries to enter its critical step.
//   pc_mutex_child <class mutex name> <time-out ms>
// Exit code 0: the class mutex was taken (and released), 3: not within the time-out, 4: the mutex
// could not be opened, 2: bad arguments.
#include "engine/ZTProducerConsumer.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class ChildBuffer : public ZTPCBuffer {
public:
    explicit ChildBuffer(const std::string& name) : ZTPCBuffer(name) {}
    ~ChildBuffer() override { StopThread(); }

protected:
    bool Compute() override { return true; }
    bool Publish() override
    {
        FinishPublish();
        return true;
    }
    bool CheckSources() override { return true; }
    bool ConfigureResult() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    char* end = nullptr;
    const long timeout = std::strtol(argv[2], &end, 10);
    if (!end || *end != '\0' || timeout < 0)
        return 2;
    auto buffer = IDirectVornBuffer::Create<ChildBuffer>(argv[1]);
    if (!buffer->HasClassMutex())
        return 4;
    if (!buffer->LockClassMutex(static_cast<uint32_t>(timeout)))
        return 3;
    buffer->UnlockClassMutex();
    return 0;
}
