// Runs a sequence of SString edits chosen by the input against a std::string
// model, with a second string sharing the block and a locked copy, and checks
// after every step that the text matches the model, stays within 32766
// characters, is NUL-terminated, and that sharers never see each other's
// changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/sstring.h"

namespace {

// The model is cut to this length wherever an edit would pass it, so SString is expected to cut
// off at the same point rather than fail.
constexpr size_t kMax = SString::kMaxLength;

// Hands out the input bytes in order; once they run out Byte returns 0, so an operation at the end
// reads zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  // Byte() % 40 - 4 spans -4 to 35: a byte of 2 gives -2, and a byte of 43 gives -1.
  int Small() { return Byte() % 40 - 4; }  // positions and counts, some negative
  // Yields 0 to 11 characters, fewer when the input ends. Each character uses one byte for the '%'
  // test and, when that fails, a second byte choosing 'a' to 'd'.
  std::string Text() {
    size_t n = Byte() % 12;
    std::string t;
    for (size_t i = 0; i < n && !empty(); ++i) t += static_cast<char>(Byte() % 8 == 0 ? '%' : 'a' + Byte() % 4);
    return t;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

void Check(bool ok) {
  if (!ok) abort();
}

// Checks length, bytes, the terminator at index GetLength() and the cap.
void Same(const SString& s, const std::string& model) {
  Check(static_cast<size_t>(s.GetLength()) == model.size());
  Check(memcmp(s.c_str(), model.data(), model.size()) == 0);
  Check(s.c_str()[s.GetLength()] == 0);
  Check(s.GetLength() <= SString::kMaxLength);
}

// Appends only what fits below kMax: with the model at kMax - 4 and a 10-character tail, 4
// characters go on. This relies on the model never passing kMax, which every case keeps.
void Append(std::string& model, const std::string& tail) {
  model += tail.substr(0, kMax - model.size() < tail.size() ? kMax - model.size() : tail.size());
}

// Matches left to right without overlap, resuming after each match: "aaa" with search "aa" and
// replacement "b" becomes "ba" with a count of 1. An empty search or empty model counts 0 and
// changes nothing.
size_t ReplaceAll(std::string& model, const std::string& search, const std::string& with) {
  if (search.empty() || model.empty()) return 0;
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < model.size();) {
    // compare clips at the model's end, so a partial match in the tail does not count.
    if (model.compare(i, search.size(), search) == 0) {
      out += with;
      i += search.size();
      ++count;
    } else {
      out += model[i++];
    }
  }
  // The result is cut to kMax only when something was replaced.
  if (count > 0) model = out.substr(0, kMax);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  SString s;
  std::string model;
  SString sharer;
  std::string sharerModel;
  while (!in.empty()) {
    // Picks one of 14 operations; 13 falls to the default case.
    uint8_t op = in.Byte() % 14;
    switch (op) {
      case 0: {
        std::string t = in.Text();
        s += t.c_str();
        Append(model, t);
        break;
      }
      case 1: {  // grow close to the limit
        // Up to 255 * 200 = 51000 characters, so one step can pass the cap.
        int n = in.Byte() * 200;
        s += SString('z', n);
        Append(model, std::string(static_cast<size_t>(n), 'z'));
        break;
      }
      case 2: {
        int pos = in.Small();
        std::string t = in.Text();
        s.Insert(pos, t.c_str());
        // Positions outside 0 to the length, and empty text, must leave s unchanged.
        if (pos >= 0 && static_cast<size_t>(pos) <= model.size() && !t.empty()) {
          model.insert(static_cast<size_t>(pos), t);
          model.resize(model.size() > kMax ? kMax : model.size());
        }
        break;
      }
      case 3: {
        int pos = in.Small();
        int count = in.Small();
        std::string t = in.Text();
        s.Splice(pos, count, t.c_str());
        if (pos >= 0 && static_cast<size_t>(pos) <= model.size()) {
          // A negative count removes nothing, and a count past the end is cut to what remains: pos
          // 3 and count 10 on 5 characters replace 2.
          size_t c = count < 0 ? 0 : static_cast<size_t>(count);
          if (c > model.size() - static_cast<size_t>(pos)) c = model.size() - static_cast<size_t>(pos);
          model.replace(static_cast<size_t>(pos), c, t);
          model.resize(model.size() > kMax ? kMax : model.size());
        }
        break;
      }
      case 4: {
        int n = in.Small();
        s.DropLeft(n);
        // A count of zero or less changes nothing; more than the length empties the string.
        if (n > 0) model.erase(0, static_cast<size_t>(n) > model.size() ? model.size() : static_cast<size_t>(n));
        break;
      }
      case 5: {
        int n = in.Small();
        s.DropRight(n);
        // As with DropLeft, but from the end.
        if (n > 0) model.resize(static_cast<size_t>(n) > model.size() ? 0 : model.size() - static_cast<size_t>(n));
        break;
      }
      case 6: {
        std::string search = in.Text();
        std::string with = in.Text();
        int count = s.Replace(search.c_str(), with.c_str());
        // The counts must agree here, and the texts at the end of the step.
        Check(static_cast<size_t>(count) == ReplaceAll(model, search, with));
        break;
      }
      case 7: {  // share, then change one side
        // From here only s changes, so the check on sharer after each step catches any edit that
        // reaches a shared block.
        sharer = s;
        sharerModel = model;
        break;
      }
      case 8: {
        int pos = in.Small();
        s.SetAt(pos, '#');
        // A position outside the string must leave it unchanged.
        if (pos >= 0 && static_cast<size_t>(pos) < model.size()) model[static_cast<size_t>(pos)] = '#';
        break;
      }
      case 9: {
        // The substituted text is not compared with a model; only the length bound is checked.
        SString a = SString::Substitute(s, in.Text().c_str(), in.Text().c_str());
        Check(a.GetLength() <= SString::kMaxLength);
        break;
      }
      case 10: {
        s.LockBuffer();
        SString copy = s;
        // While s is locked, a copy must get its own block unless s is empty, and appending to the
        // copy must leave s as its model says.
        Check(!copy.SharesBlockWith(s) || s.GetLength() == 0);
        copy += "x";
        s.UnlockBuffer();
        break;
      }
      case 11: {
        int first = in.Small();
        int count = in.Small();
        SString m = s.Mid(first, count);
        // A negative first starts at 0, a first past the end gives an empty result, and substr
        // cuts the count: first 3 and count 10 on 5 characters give 2.
        size_t f = first < 0 ? 0 : static_cast<size_t>(first);
        if (f > model.size()) f = model.size();
        size_t c = count < 0 ? 0 : static_cast<size_t>(count);
        Same(m, model.substr(f, c));
        break;
      }
      case 12: {
        uint16_t u = 0;
        int32_t i = 0;
        double d = 0;
        // Conversions are checked for memory safety only; their results are ignored.
        s.HexToUShort(&u);
        s.ToInt(&i);
        s.ToDouble(&d);
        break;
      }
      default: {
        // No operation writes a space or tab into s, so trimming must leave it equal to its model.
        s.TrimRight();
        while (!model.empty() && (model.back() == ' ' || model.back() == '\t')) model.pop_back();
        break;
      }
    }
    // Both strings are compared with their models after every step.
    Same(s, model);
    Same(sharer, sharerModel);
  }
  return 0;
}
