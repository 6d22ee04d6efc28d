#include "LineDiff.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>

namespace velt::cli {
namespace {

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Drawn once a run, so that nobody can write two lines that collide on
// purpose.
uint64_t RunKey() {
    static const uint64_t key = [] {
        std::random_device rd;
        uint64_t k = (uint64_t{rd()} << 32) ^ rd();
        k ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return Mix(k) | 1;
    }();
    return key;
}

// Says for sure that a line number was not added; a few that were not may
// pass (three bits of 32 a line: about 1 in 1,400), which only keeps a few
// more lines in the search.
class Presence {
public:
    explicit Presence(std::size_t count) {
        std::size_t bits = 1024;
        m_shift = 54;
        while (bits < count * 32) {
            bits <<= 1;
            --m_shift;
        }
        m_words.assign(bits / 64, 0);
    }
    void Add(uint64_t id) {
        for (uint64_t bit : Bits(id)) m_words[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    bool MayHold(uint64_t id) const {
        for (uint64_t bit : Bits(id))
            if ((m_words[bit >> 6] & (uint64_t{1} << (bit & 63))) == 0) return false;
        return true;
    }

private:
    std::array<uint64_t, 3> Bits(uint64_t id) const {
        const uint64_t h = Mix(id);
        return {h >> m_shift, (h * uint64_t{0x9E3779B97F4A7C15ull}) >> m_shift,
                (h * uint64_t{0xbf58476d1ce4e5b9ull}) >> m_shift};
    }

    std::vector<uint64_t> m_words;
    unsigned m_shift;
};

// The lines between the common first and last ones that may have a partner
// on the other side, with where they stand in a and b.
struct Middle {
    std::size_t prefix = 0, suffix = 0;
    LineIds a, b;
    std::vector<uint32_t> aAt, bAt;
};

Middle Reduce(const LineIds &a, const LineIds &b, bool positions) {
    if (a.size() > INT32_MAX || b.size() > INT32_MAX) throw std::length_error("too many lines to compare");
    Middle m;
    const std::size_t na = a.size(), nb = b.size();
    while (m.prefix < na && m.prefix < nb && a[m.prefix] == b[m.prefix]) ++m.prefix;
    while (m.suffix < na - m.prefix && m.suffix < nb - m.prefix &&
           a[na - 1 - m.suffix] == b[nb - 1 - m.suffix])
        ++m.suffix;
    const std::size_t aEnd = na - m.suffix, bEnd = nb - m.suffix;
    if (m.prefix == aEnd || m.prefix == bEnd) return m;  // one side has nothing left
    {
        Presence inB(bEnd - m.prefix);
        for (std::size_t j = m.prefix; j < bEnd; ++j) inB.Add(b[j]);
        for (std::size_t i = m.prefix; i < aEnd; ++i) {
            if (!inB.MayHold(a[i])) continue;
            m.a.push_back(a[i]);
            if (positions) m.aAt.push_back(static_cast<uint32_t>(i));
        }
    }
    Presence inA(aEnd - m.prefix);
    for (std::size_t i = m.prefix; i < aEnd; ++i) inA.Add(a[i]);
    for (std::size_t j = m.prefix; j < bEnd; ++j) {
        if (!inA.MayHold(b[j])) continue;
        m.b.push_back(b[j]);
        if (positions) m.bAt.push_back(static_cast<uint32_t>(j));
    }
    return m;
}

// The end of a snake and the node it was reached from (1-based, 0: none).
struct Node {
    uint32_t x, y, prev;
};

// The O(NP) search over A (the shorter) and B. Returns P, the lines of A
// that are in no common subsequence; with nodes, also the path, whose last
// node (1-based) goes to last.
std::size_t Search(const uint64_t *A, std::size_t M, const uint64_t *B, std::size_t N,
                   std::vector<Node> *nodes, uint32_t *last) {
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(M), n = static_cast<std::ptrdiff_t>(N);
    const std::ptrdiff_t offset = m + 1, delta = n - m;
    // fp[k]: the furthest y reached on diagonal k (y - x = k) so far.
    std::vector<int32_t> fp(M + N + 3, -1);
    std::vector<uint32_t> path(nodes != nullptr ? M + N + 3 : 0, 0);
    auto snake = [&](std::ptrdiff_t k) {
        const std::ptrdiff_t below = fp[k - 1 + offset] + 1, above = fp[k + 1 + offset];
        std::ptrdiff_t y = std::max(below, above), x = y - k;
        while (x < m && y < n && A[x] == B[y]) ++x, ++y;
        fp[k + offset] = static_cast<int32_t>(y);
        if (nodes != nullptr) {
            const uint32_t prev = below > above ? path[k - 1 + offset] : path[k + 1 + offset];
            if (nodes->size() >= UINT32_MAX - 1)
                throw std::length_error("the texts differ too much to compare");
            nodes->push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y), prev});
            path[k + offset] = static_cast<uint32_t>(nodes->size());
        }
    };
    std::size_t p = 0;
    for (;; ++p) {
        const std::ptrdiff_t pp = static_cast<std::ptrdiff_t>(p);
        for (std::ptrdiff_t k = -pp; k < delta; ++k) snake(k);
        for (std::ptrdiff_t k = delta + pp; k > delta; --k) snake(k);
        snake(delta);
        if (fp[delta + offset] == n) break;
    }
    if (last != nullptr) *last = path.empty() ? 0 : path[delta + offset];
    return p;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::size_t ExactClasses::Hash::operator()(std::string_view s) const {
    return static_cast<std::size_t>(LineHasher::HashLine(s.data(), s.size()));
}

ExactClasses::ExactClasses(const std::vector<std::string_view> &aLines,
                           const std::vector<std::string_view> &bLines) {
    m_ids.reserve(aLines.size() + bLines.size());
    a.reserve(aLines.size());
    b.reserve(bLines.size());
    for (std::string_view line : aLines) a.push_back(m_ids.emplace(line, m_ids.size() + 1).first->second);
    for (std::string_view line : bLines) b.push_back(m_ids.emplace(line, m_ids.size() + 1).first->second);
    inB.assign(m_ids.size() + 1, false);
    for (uint64_t id : b) inB[id] = true;
}

uint64_t ExactClasses::Find(std::string_view line) const {
    auto it = m_ids.find(line);
    return it == m_ids.end() ? 0 : it->second;
}

uint64_t LineHasher::HashLine(const char *p, std::size_t n) {
    uint64_t h = RunKey() ^ (n * 0x9E3779B97F4A7C15ull);
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0x94d049bb133111ebull;
        h ^= h >> 29;
    }
    h = Mix(h);
    return h != 0 ? h : 1;  // 0 is no line
}

void LineHasher::Line(const char *p, std::size_t n) {
    const uint64_t h = HashLine(p, n);
    m_digest = Mix(m_digest ^ h);
    ++m_count;
    if (m_keep) m_lines.push_back(h);
}

void LineHasher::Feed(const char *data, std::size_t size) {
    m_bytes += size;
    if (!m_nul && std::memchr(data, '\0', size) != nullptr) m_nul = true;
    const char *p = data, *end = data + size;
    if (!m_carry.empty()) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (nl == nullptr) {
            m_carry.append(p, end);
            return;
        }
        m_carry.append(p, nl + 1);
        Line(m_carry.data(), m_carry.size());
        m_carry.clear();
        p = nl + 1;
    }
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (nl == nullptr) {
            m_carry.assign(p, end);
            return;
        }
        Line(p, static_cast<std::size_t>(nl + 1 - p));
        p = nl + 1;
    }
}

void LineHasher::Finish() {
    if (m_carry.empty()) return;
    Line(m_carry.data(), m_carry.size());
    m_carry.clear();
    m_carry.shrink_to_fit();
}

std::size_t CommonLineCount(const LineIds &a, const LineIds &b) {
    Middle m = Reduce(a, b, false);
    const bool swap = m.a.size() > m.b.size();
    const LineIds &shorter = swap ? m.b : m.a, &longer = swap ? m.a : m.b;
    const std::size_t p =
        Search(shorter.data(), shorter.size(), longer.data(), longer.size(), nullptr, nullptr);
    return m.prefix + m.suffix + shorter.size() - p;
}

std::vector<std::pair<uint32_t, uint32_t>> CommonLines(const LineIds &a, const LineIds &b) {
    Middle m = Reduce(a, b, true);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (std::size_t i = 0; i < m.prefix; ++i)
        out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(i));

    const bool swap = m.a.size() > m.b.size();
    const LineIds &shorter = swap ? m.b : m.a, &longer = swap ? m.a : m.b;
    std::vector<Node> nodes;
    uint32_t last = 0;
    Search(shorter.data(), shorter.size(), longer.data(), longer.size(), &nodes, &last);
    std::vector<uint32_t> chain;
    for (uint32_t at = last; at != 0; at = nodes[at - 1].prev) chain.push_back(at - 1);
    std::reverse(chain.begin(), chain.end());
    for (uint32_t at : chain) {
        const Node &node = nodes[at];
        // Where the snake began: one step past the node before it (an
        // inserted line moves to the next diagonal, a deleted one to the
        // one before), or the start for the first.
        uint32_t sx = 0, sy = 0;
        if (node.prev != 0) {
            const Node &from = nodes[node.prev - 1];
            const int64_t kFrom = int64_t{from.y} - from.x, k = int64_t{node.y} - node.x;
            sx = kFrom == k - 1 ? from.x : from.x + 1;
            sy = kFrom == k - 1 ? from.y + 1 : from.y;
        }
        for (uint32_t t = 0; sx + t < node.x; ++t) {
            uint32_t i = sx + t, j = sy + t;
            if (swap) std::swap(i, j);
            out.emplace_back(m.aAt[i], m.bAt[j]);
        }
    }
    const std::size_t aEnd = a.size() - m.suffix, bEnd = b.size() - m.suffix;
    for (std::size_t t = 0; t < m.suffix; ++t)
        out.emplace_back(static_cast<uint32_t>(aEnd + t), static_cast<uint32_t>(bEnd + t));
    return out;
}

std::vector<Edit> EditsFrom(const std::vector<std::pair<uint32_t, uint32_t>> &common, std::size_t aCount,
                            std::size_t bCount) {
    std::vector<Edit> edits;
    edits.reserve(aCount + bCount - common.size());
    uint32_t i = 0, j = 0;
    auto until = [&](uint32_t ai, uint32_t bj) {
        for (; i < ai; ++i) edits.push_back({Op::DEL, i, j});
        for (; j < bj; ++j) edits.push_back({Op::ADD, i, j});
    };
    for (const auto &[ai, bj] : common) {
        until(ai, bj);
        edits.push_back({Op::SAME, i++, j++});
    }
    until(static_cast<uint32_t>(aCount), static_cast<uint32_t>(bCount));
    return edits;
}

bool UnifiedDiff(const std::string &name, const std::vector<std::string_view> &a,
                 const std::vector<std::string_view> &b, const std::vector<Edit> &edits,
                 const std::function<bool(const std::string &)> &write) {
    const std::size_t CONTEXT = 3;
    bool first = true;
    std::size_t k = 0;
    while (k < edits.size()) {
        while (k < edits.size() && edits[k].op == Op::SAME) ++k;
        if (k == edits.size()) break;
        const std::size_t begin = k >= CONTEXT ? k - CONTEXT : 0;
        // The hunk goes on while changes are less than 2 * context apart.
        std::size_t last = k;
        for (std::size_t run = 0, e = k; e < edits.size(); ++e) {
            if (edits[e].op == Op::SAME) {
                if (++run > 2 * CONTEXT) break;
            } else {
                run = 0;
                last = e;
            }
        }
        const std::size_t end = std::min(edits.size(), last + 1 + CONTEXT);
        std::size_t aCount = 0, bCount = 0;
        for (std::size_t e = begin; e < end; ++e) {
            aCount += edits[e].op != Op::ADD;
            bCount += edits[e].op != Op::DEL;
        }
        std::string out;
        if (first) out = "--- " + name + "\n+++ " + name + " (as velt would save it)\n";
        first = false;
        auto range = [](std::size_t start, std::size_t count) {
            return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
        };
        out += "@@ -" + range(edits[begin].a, aCount) + " +" + range(edits[begin].b, bCount) + " @@\n";
        for (std::size_t e = begin; e < end; ++e) {
            const std::string_view line = edits[e].op == Op::ADD ? b[edits[e].b] : a[edits[e].a];
            out += static_cast<char>(edits[e].op);
            out += line;
            if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
        }
        if (!write(out)) return false;
        k = end;
    }
    return true;
}

}  // namespace velt::cli
