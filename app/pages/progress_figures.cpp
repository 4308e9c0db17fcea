/*
 * Turns byte counts and a clock into the progress line. Sizes go through the space check's
 * SizeFigure and times into seconds, minutes or hours, and ProgressFiguresText picks one of five
 * templates by what is known: a total, a speed, whether the end is reached. SProgressFigures keeps
 * the running total, the bytes done and the start time from its clock. Start must come first,
 * since it sets the time that both Advance and Text measure from. Advance only says when to
 * redraw, and Text builds the line from the same state.
 */
#include "app/pages/progress_figures.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "app/pages/space_check.h"
#include "string_ids.h"

SString ProgressSizeText(uint64_t bytes) {
  // The same steps as the space check's "Approximate space required".
  SString number;
  SString unit;
  SizeFigure(bytes, &number, &unit);
  return number + unit;
}

// Negative input counts as 0. For example, 125 s is under 3600 and gives 2 min 5 s, while 4210 s
// gives 1 h and 4210 / 60 % 60 = 10 min; at the hours level the seconds are dropped.
SString ProgressTimeText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // Beyond about 68 years the figure means nothing anyway.
  if (seconds > INT32_MAX) seconds = INT32_MAX;
  const auto s = static_cast<int32_t>(seconds);
  if (s < 60) return SString::Substitute(SString(kStrTimeSeconds), SString::FromInt(s));
  if (s < 3600) {
    return SString::Substitute(SString(kStrTimeMinutes), SString::FromInt(s / 60),
                               SString::FromInt(s % 60));
  }
  return SString::Substitute(SString(kStrTimeHours), SString::FromInt(s / 3600),
                             SString::FromInt(s / 60 % 60));
}

SString ProgressFiguresText(int64_t doneBytes, int64_t totalBytes, int64_t elapsedMs) {
  if (doneBytes < 0) doneBytes = 0;
  const bool totalKnown = totalBytes > 0;
  // A done count past a known total is cut to the total, so the line never shows more done than
  // there is.
  if (totalKnown && doneBytes > totalBytes) doneBytes = totalBytes;
  const SString done = ProgressSizeText(static_cast<uint64_t>(doneBytes));
  const SString total =
      totalKnown ? ProgressSizeText(static_cast<uint64_t>(totalBytes)) : SString();
  // With no elapsed time or nothing done there is no speed, and the division by a zero speed
  // further down is never reached.
  if (elapsedMs <= 0 || doneBytes == 0) {
    if (!totalKnown) return done;
    return SString::Substitute(SString(kStrProgressBytes), done, total);
  }
  // Doubles: bytes times milliseconds overflows 64 bits for large products.
  const double bytesPerSecond =
      static_cast<double>(doneBytes) * 1000.0 / static_cast<double>(elapsedMs);
  const SString speed = ProgressSizeText(static_cast<uint64_t>(bytesPerSecond));
  if (!totalKnown) return SString::Substitute(SString(kStrProgressBytesSpeed), done, speed);
  // At the total the line keeps the speed but takes the template without a time left.
  if (doneBytes >= totalBytes) {
    return SString::Substitute(SString(kStrProgressDone), done, total, speed);
  }
  // Rounded up: "0 s left" would be read as finished.
  const double left = static_cast<double>(totalBytes - doneBytes) / bytesPerSecond;
  int64_t leftSeconds = static_cast<int64_t>(left);
  if (static_cast<double>(leftSeconds) < left) ++leftSeconds;
  return SString::Substitute(SString(kStrProgressFigures), done, total, speed,
                             ProgressTimeText(leftSeconds));
}

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A null clock falls back to the steady clock read in milliseconds.
SProgressFigures::SProgressFigures(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(SteadyMs)) {}

void SProgressFigures::Start(int64_t totalBytes) {
  m_total = totalBytes;
  m_done = 0;
  m_startMs = m_clock();
  m_shownMs = m_startMs;
  // Clearing m_shown makes the first positive Advance after Start return true at once.
  m_shown = false;
}

void SProgressFigures::AddToTotal(int64_t bytes) {
  // An unknown total (<= 0) is left alone, so added bytes never turn it into a small known total;
  // non-positive additions are ignored.
  if (m_total > 0 && bytes > 0) m_total += bytes;
}

bool SProgressFigures::Advance(int64_t count) {
  // A non-positive count neither changes the count nor moves the last-shown time.
  if (count <= 0) return false;
  m_done += count;
  const int64_t now = m_clock();
  const bool complete = m_total > 0 && m_done >= m_total;
  // For example, with the line shown at 1000 ms, an Advance at 1100 ms returns false and one at
  // 1260 ms returns true; reaching a known total returns true at any time.
  if (m_shown && !complete && now - m_shownMs < kRefreshMs) return false;
  m_shown = true;
  m_shownMs = now;
  return true;
}

SString SProgressFigures::Text() const {
  // The elapsed time runs from Start, so the speed is the average over the whole pass.
  return ProgressFiguresText(m_done, m_total, m_clock() - m_startMs);
}
