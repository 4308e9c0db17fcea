// The line under the progress page's bars: bytes done of the total, the
// speed and the time left ("1.5M of 12.0M (300K/s, 35 s left)").
//
// Sizes are written in the units of the space check (K below a megabyte,
// then M and G with one decimal). The speed is the average since the pass
// began, which stays steady while single blocks come fast or slow.
// SProgressFigures tells when the line is worth redrawing: the page
// changes it at most a few times a second, by a clock it is given, so that
// a fast copy is not slowed by repainting and tests drive the time.
#ifndef ORVA_APP_PAGES_PROGRESS_FIGURES_H_
#define ORVA_APP_PAGES_PROGRESS_FIGURES_H_

#include <cstdint>
#include <functional>

#include "framework/sstring.h"

// `totalBytes` <= 0: not known (data from the package server), the line
// has no total and no time left. `elapsedMs` <= 0 or nothing done yet: no
// speed is known, the line has the bytes only.
SString ProgressFiguresText(int64_t doneBytes, int64_t totalBytes, int64_t elapsedMs);

// A size in the space check's units: "512K", "1.5M", "2.0G".
SString ProgressSizeText(uint64_t bytes);

// A duration in whole seconds: "35 s", "2 min 5 s", "1 h 10 min".
SString ProgressTimeText(int64_t seconds);

class SProgressFigures {
 public:
  // Milliseconds from any fixed point; only differences count.
  using Clock = std::function<int64_t()>;
  // The line changes at most once in this many milliseconds.
  static constexpr int64_t kRefreshMs = 250;

  // `clock` null: the system's monotonic clock.
  explicit SProgressFigures(Clock clock = nullptr);

  // A pass begins over `totalBytes` (<= 0: not known); the time starts now.
  void Start(int64_t totalBytes);
  // `count` more bytes done. True when the line should be redrawn now: the
  // first bytes, then at most once per kRefreshMs, and always when the
  // total is reached.
  bool Advance(int64_t count);
  // The total grows by `bytes` (nothing when it is not known).
  void AddToTotal(int64_t bytes);
  // The line for what is done now.
  SString Text() const;

 private:
  Clock m_clock;
  int64_t m_total = 0;
  int64_t m_done = 0;
  int64_t m_startMs = 0;
  int64_t m_shownMs = 0;
  bool m_shown = false;
};

#endif  // ORVA_APP_PAGES_PROGRESS_FIGURES_H_
