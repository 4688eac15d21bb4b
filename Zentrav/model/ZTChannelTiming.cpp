// Record timing of a channel, read from its cached buffer description.
#include "model/ZTChannel.h"
#include "model/ZTTrace.h"

int64_t ZTChannel::GetPreTriggerSamples() const { return m_samplesPerRecord > 0 ? m_triggerIndex : 0; }

int64_t ZTChannel::GetPostTriggerSamples() const { return m_samplesPerRecord - GetPreTriggerSamples(); }

double ZTChannel::SampleIndexToTime(int64_t index) const
{
    return static_cast<double>(index - GetPreTriggerSamples()) * m_samplePeriod;
}

int64_t ZTChannel::TimeToSampleIndex(double t) const
{
    return ZTTimeToSampleIndex(t, GetPreTriggerSamples(), m_samplePeriod);
}
