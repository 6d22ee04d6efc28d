// Line diffs for velt: what a save changes in a file, exactly at any size.
//
// Lines are compared through one 64-bit number each: either an exact class
// (equal lines, equal numbers: ExactClasses) or a keyed hash of the line's
// bytes (LineHasher), which lets velt compare a file with what it becomes
// without holding either text. The shortest edit is found with the O(NP)
// refinement of Myers' O(ND) greedy algorithm (Wu, Manber, Myers, Miller),
// after two steps that keep it exact: the common first and last lines are
// set aside, and so are the lines whose text does not occur on the other
// side at all (they can be in no common subsequence). The search then
// costs about the lines left times one more than the lines deleted among
// them; of a save's changes few are left, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velt::cli {

using LineIds = std::vector<uint64_t>;

// The lines of a text, each with its line end; the last may have none.
std::vector<std::string_view> SplitLines(std::string_view text);

// Numbers the lines of a and b so that two lines get the same number
// exactly when their bytes are equal. inB[id] tells whether b holds a line
// of that number (ids count from 1).
struct ExactClasses {
    LineIds a, b;
    std::vector<bool> inB;
    // The number of a line's text, or 0 when neither side holds it.
    uint64_t Find(std::string_view line) const;

    ExactClasses(const std::vector<std::string_view> &aLines, const std::vector<std::string_view> &bLines);

private:
    struct Hash {
        std::size_t operator()(std::string_view s) const;
    };
    std::unordered_map<std::string_view, uint64_t, Hash> m_ids;
};

// The fingerprints of the lines of a text fed in pieces of any size (a
// file read in chunks, a rendered buffer at once), if asked for, and a digest
// of the whole text. Two texts with equal digests are the same text but for
// a chance of about 2^-64; within one run every hasher uses the same key,
// which is drawn at random for each run.
class LineHasher {
public:
    explicit LineHasher(bool keepLines) : m_keep(keepLines) {}
    // Room for the lines of a text of this size, taken from the system only
    // as it is used.
    void Reserve(uint64_t bytes);
    void Feed(const char *data, std::size_t size);
    void Finish();  // the last line, which may have no line end

    const LineIds &Lines() const { return m_lines; }
    uint64_t Bytes() const { return m_bytes; }
    bool HasNul() const { return m_nul; }  // with the lines kept
    // True for two finished hashers fed the same bytes.
    bool SameText(const LineHasher &other) const {
        return m_bytes == other.m_bytes && m_digest == other.m_digest;
    }

    static uint64_t HashLine(const char *p, std::size_t n);

private:
    void Line(const char *p, std::size_t n);
    void Digest(const char *p, std::size_t n);

    bool m_keep;
    LineIds m_lines;
    std::string m_carry;  // the start of a line that the next piece ends
    uint64_t m_bytes = 0, m_digest = 0;
    char m_word[8] = {};  // the digest's bytes that do not fill a word yet
    std::size_t m_wordFill = 0;
    bool m_nul = false;
};

// The number of lines of a longest common subsequence of a and b.
std::size_t CommonLineCount(const LineIds &a, const LineIds &b);

// A longest common subsequence of a and b, as pairs of line numbers
// (0-based), increasing in both.
std::vector<std::pair<uint32_t, uint32_t>> CommonLines(const LineIds &a, const LineIds &b);

enum class Op : char { SAME = ' ', DEL = '-', ADD = '+' };
struct Edit {
    Op op;
    uint32_t a, b;  // line numbers in the old and new text (0-based)
};

// Every line of a and b in order: kept, deleted or added, from the common lines.
std::vector<Edit> EditsFrom(const std::vector<std::pair<uint32_t, uint32_t>> &common, std::size_t aCount,
                            std::size_t bCount);

// Writes a unified diff with three lines of context, one hunk at a time
// through write; false when write fails. Lines are written as they are, CR
// included, so that patch(1) can apply the result. Nothing is written when
// nothing differs.
bool UnifiedDiff(const std::string &name, const std::vector<std::string_view> &a,
                 const std::vector<std::string_view> &b, const std::vector<Edit> &edits,
                 const std::function<bool(const std::string &)> &write);

}  // namespace velt::cli
