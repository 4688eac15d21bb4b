// The trace style pages follow a trace's shift, found while the display paints.
#include "views/ZTDisplay.h"

#include <QPointer>
#include <QTimer>

#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"

void ZTDisplay::TraceLink::UpdateTraceStylesPage()
{
    // A page refresh redraws nothing itself, but the page's own handlers may: never from inside
    // the paint that found the new shift. The display may be gone by then; the channels are
    // looked up again from its present traces.
    QPointer<ZTDisplay> display(&d_);
    QTimer::singleShot(0, &d_, [display] {
        if (!display)
            return;
        for (ZTTrace* trace : display->GetTraceList())
            if (ZTChannel* channel = ChannelOf(trace))
                if (IZTChannelPropertyBar* bar = channel->GetPropertyBar())
                    bar->UpdateTraceStylesPage();
    });
}
