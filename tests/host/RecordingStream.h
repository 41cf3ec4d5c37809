#pragma once
// A host stream over bytes in memory that records every read and write request
// and can misbehave the ways real streams do: fail a write, write only part of
// it, fail a read, or hand out less than asked for.

#include "base/source/fobject.h"
#include "pluginterfaces/base/ibstream.h"

#include <cstdint>
#include <vector>

namespace kvxtest {

class RecordingStream : public Steinberg::FObject, public Steinberg::IBStream {
public:
    explicit RecordingStream(std::vector<uint8_t> content = {}) : data(std::move(content)) {}

    // Every write returns kResultFalse and stores nothing.
    void setWritesFail(bool fail) { writesFail = fail; }
    // Each write stores at most this many bytes (and reports that many); -1: no limit.
    void setWriteLimit(Steinberg::int32 limit) { writeLimit = limit; }
    // The read with this index (0 first) returns kResultFalse; -1: none.
    void setFailingRead(int index) { failingRead = index; }
    // Each read gives at most this many bytes; -1: no limit.
    void setReadLimit(Steinberg::int32 limit) { readLimit = limit; }

    const std::vector<uint8_t>& bytes() const { return data; }
    // Bytes asked for, per call, in call order.
    const std::vector<Steinberg::int32>& readRequests() const { return reads; }
    const std::vector<Steinberg::int32>& writeRequests() const { return writes; }
    Steinberg::int64 position() const { return pos; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* result) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IBStream)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    std::vector<uint8_t> data;
    Steinberg::int64 pos = 0;
    std::vector<Steinberg::int32> reads;
    std::vector<Steinberg::int32> writes;
    bool writesFail = false;
    Steinberg::int32 writeLimit = -1;
    int failingRead = -1;
    Steinberg::int32 readLimit = -1;
};

}  // namespace kvxtest

