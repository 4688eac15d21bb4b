#pragma once
// Runs the program's event loops (Qt's and the kit's posted messages) for `ms` milliseconds, as
// the in-process program benchmarks drive the application between their measurements.
#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "uicore/message.h"

namespace bench_app {

inline void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        zt::ui::MessageLoop::instance().processPending();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace bench_app
