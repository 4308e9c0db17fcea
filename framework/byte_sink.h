// SByteSink: where unpacked bytes go.
//
// Unpacking is a chain of sinks (descrambler, inflater, checksum, file
// writer), each passing what it makes to the next; a sink may own the sink it
// writes to. Write consumes any number of bytes in any chunking; Finish ends
// the data, with `ok` false when the producer already knows it failed, and
// returns whether everything written arrived whole.
#ifndef ORVA_FRAMEWORK_BYTE_SINK_H_
#define ORVA_FRAMEWORK_BYTE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

class SByteSink {
 public:
  SByteSink() = default;
  SByteSink(const SByteSink&) = delete;
  SByteSink& operator=(const SByteSink&) = delete;
  virtual ~SByteSink() = default;

  // False once anything has failed; the sink then takes nothing more.
  virtual bool Write(const void* bytes, size_t count) = 0;
  virtual bool Finish(bool ok) = 0;
};

// Takes every byte and keeps none: the end of a chain that only checks.
class SNullSink : public SByteSink {
 public:
  bool Write(const void*, size_t) override { return true; }
  bool Finish(bool ok) override { return ok; }
};

// Appends every byte to a string it does not own: for data that stays in
// memory (tests, benchmarks, small records). `finished`, when given, is set
// once Finish has been called.
class SStringSink : public SByteSink {
 public:
  explicit SStringSink(std::string* out, bool* finished = nullptr)
      : m_out(out), m_finished(finished) {}
  bool Write(const void* bytes, size_t count) override {
    m_out->append(static_cast<const char*>(bytes), count);
    return true;
  }
  bool Finish(bool ok) override {
    if (m_finished != nullptr) *m_finished = true;
    return ok;
  }

 private:
  std::string* m_out;
  bool* m_finished;
};

#endif  // ORVA_FRAMEWORK_BYTE_SINK_H_
