#include "LineDiff.h"

#include <algorithm>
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

// Which lines of a[aBegin, aEnd) have their number among b[bBegin, bEnd),
// and the other way round. Both sides are first split into buckets by the
// top bits of their mixed numbers, in two passes that read and write in
// order, so that each bucket's lookups stay in the cache: a lookup of each
// line in one table over everything would wait on memory for nearly every
// line.
void KeepShared(const LineIds &a, std::size_t aBegin, std::size_t aEnd, const LineIds &b, std::size_t bBegin,
                std::size_t bEnd, std::vector<bool> &aKeep, std::vector<bool> &bKeep) {
    const std::size_t na = aEnd - aBegin, nb = bEnd - bBegin;
    unsigned bits = 0;
    while (bits < 12 && (std::size_t{1} << bits) * 4096 < na + nb) ++bits;
    const std::size_t buckets = std::size_t{1} << bits;
    auto bucketOf = [bits](uint64_t mixed) {
        return bits == 0 ? 0 : static_cast<std::size_t>(mixed >> (64 - bits));
    };

    // One side in bucket order: the mixed numbers and the lines they stand for.
    struct Side {
        std::vector<uint64_t> mixed;
        std::vector<uint32_t> line;
        std::vector<std::size_t> start;  // buckets + 1 offsets
    };
    auto split = [&](const LineIds &ids, std::size_t begin, std::size_t count) {
        Side side;
        side.start.assign(buckets + 1, 0);
        for (std::size_t i = 0; i < count; ++i) ++side.start[bucketOf(Mix(ids[begin + i])) + 1];
        for (std::size_t k = 0; k < buckets; ++k) side.start[k + 1] += side.start[k];
        std::vector<std::size_t> fill(side.start.begin(), side.start.end() - 1);
        side.mixed.resize(count);
        side.line.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const uint64_t mixed = Mix(ids[begin + i]);
            const std::size_t at = fill[bucketOf(mixed)]++;
            side.mixed[at] = mixed;
            side.line[at] = static_cast<uint32_t>(i);
        }
        return side;
    };
    const Side sa = split(a, aBegin, na), sb = split(b, bBegin, nb);
    aKeep.assign(na, false);
    bKeep.assign(nb, false);

    // Per bucket: a small open-addressed table of one side, looked up by the other.
    std::vector<uint64_t> table;
    auto mark = [&table](const Side &in, const Side &by, std::size_t k, std::vector<bool> &keep) {
        const std::size_t inCount = in.start[k + 1] - in.start[k];
        if (inCount == 0 || by.start[k + 1] == by.start[k]) return;
        std::size_t size = 16;
        while (size < 2 * inCount) size <<= 1;
        table.assign(size, 0);
        const std::size_t mask = size - 1;
        // Mixed numbers are never 0 (Mix is one to one and takes 0 to 0,
        // and no line number is 0), so 0 marks a free slot.
        for (std::size_t e = in.start[k]; e < in.start[k + 1]; ++e) {
            std::size_t slot = static_cast<std::size_t>(in.mixed[e]) & mask;
            while (table[slot] != 0 && table[slot] != in.mixed[e]) slot = (slot + 1) & mask;
            table[slot] = in.mixed[e];
        }
        for (std::size_t e = by.start[k]; e < by.start[k + 1]; ++e) {
            std::size_t slot = static_cast<std::size_t>(by.mixed[e]) & mask;
            while (table[slot] != 0 && table[slot] != by.mixed[e]) slot = (slot + 1) & mask;
            if (table[slot] != 0) keep[by.line[e]] = true;
        }
    };
    for (std::size_t k = 0; k < buckets; ++k) {
        mark(sb, sa, k, aKeep);
        mark(sa, sb, k, bKeep);
    }
}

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
    std::vector<bool> aKeep, bKeep;
    KeepShared(a, m.prefix, aEnd, b, m.prefix, bEnd, aKeep, bKeep);
    auto keep = [positions](const LineIds &from, std::size_t begin, const std::vector<bool> &kept,
                            LineIds &to, std::vector<uint32_t> &at) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!kept[i]) continue;
            to.push_back(from[begin + i]);
            if (positions) at.push_back(static_cast<uint32_t>(begin + i));
        }
    };
    keep(a, m.prefix, aKeep, m.a, m.aAt);
    keep(b, m.prefix, bKeep, m.b, m.bAt);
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
    // Eight bytes at a time; the last word is the line's last eight bytes
    // (overlapping the one before), shorter lines are read in two halves
    // or three bytes. The length goes in first, so overlaps cannot collide.
    auto load64 = [](const char *q) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        return w;
    };
    auto load32 = [](const char *q) {
        uint32_t w;
        std::memcpy(&w, q, 4);
        return uint64_t{w};
    };
    uint64_t h = RunKey() ^ (n * 0x9E3779B97F4A7C15ull);
    uint64_t last;
    if (n >= 8) {
        for (std::size_t at = 0; at + 8 < n; at += 8) {
            h = (h ^ load64(p + at)) * 0xbf58476d1ce4e5b9ull;
            h ^= h >> 31;
        }
        last = load64(p + n - 8);
    } else if (n >= 4) {
        last = load32(p) | load32(p + n - 4) << 32;
    } else if (n > 0) {
        last = uint64_t{static_cast<unsigned char>(p[0])} << 16 |
               uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 | static_cast<unsigned char>(p[n - 1]);
    } else {
        last = 0;
    }
    h = Mix((h ^ last) * 0x94d049bb133111ebull);
    return h != 0 ? h : 1;  // 0 is no line
}

void LineHasher::Reserve(uint64_t bytes) {
    if (m_keep)
        m_lines.reserve(static_cast<std::size_t>(std::min<uint64_t>(bytes / 8 + 1, uint64_t{1} << 28)));
}

void LineHasher::Line(const char *p, std::size_t n) { m_lines.push_back(HashLine(p, n)); }

// The whole text, eight bytes at a time whatever the pieces it comes in.
void LineHasher::Digest(const char *p, std::size_t n) {
    auto take = [this](uint64_t w) {
        m_digest = (m_digest ^ w) * 0xbf58476d1ce4e5b9ull;
        m_digest ^= m_digest >> 29;
    };
    if (m_wordFill > 0) {
        const std::size_t add = std::min(n, sizeof m_word - m_wordFill);
        std::memcpy(m_word + m_wordFill, p, add);
        m_wordFill += add;
        p += add;
        n -= add;
        if (m_wordFill < sizeof m_word) return;
        uint64_t w;
        std::memcpy(&w, m_word, 8);
        take(w);
        m_wordFill = 0;
    }
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        take(w);
    }
    std::memcpy(m_word, p, n);
    m_wordFill = n;
}

void LineHasher::Feed(const char *data, std::size_t size) {
    if (m_bytes == 0) m_digest = RunKey();
    m_bytes += size;
    Digest(data, size);
    if (!m_keep) return;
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
    if (m_wordFill > 0) {
        uint64_t w = 0;
        std::memcpy(&w, m_word, m_wordFill);
        m_digest = Mix((m_digest ^ w) * 0x94d049bb133111ebull);
        m_wordFill = 0;
    }
    m_digest = Mix(m_digest ^ m_bytes);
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
