#include "upgrade/ChunkFormat.h"

#include "platform/Error.h"
#include "platform/WireBytes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The format's match limits as the signed positions the match finder works in.
constexpr int kMinMatch = static_cast<int>(kMatchMinLength);
constexpr int kMinDistance = static_cast<int>(kMatchMinDistance);
constexpr int kMaxDistance = static_cast<int>(kMatchMaxDistance);
constexpr int kHashBits = 15;

std::uint32_t Load32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t Load64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index of the first differing byte in two words loaded from memory.
int FirstDifferingByte(std::uint64_t a, std::uint64_t b)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(a ^ b) / 8;
    else
        return std::countl_zero(a ^ b) / 8;
}

// Bits into a buffer the compressor keeps: cleared per chunk, never given back.
class TBitWriter {
public:
    explicit TBitWriter(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }

    void Put(bool bit)
    {
        if (count_ % 8 == 0)
            bytes_.push_back(0);
        if (bit)
            bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (count_ % 8)));
        ++count_;
    }

    void PutRepeated(bool bit, int times)
    {
        for (int k = 0; k < times; ++k)
            Put(bit);
    }

    // The reader takes the first bits from the chunk's last byte.
    void AppendReversed(std::string& out) const { out.append(bytes_.rbegin(), bytes_.rend()); }

private:
    std::string& bytes_;
    std::size_t count_ = 0;
};

struct TMatch {
    int start = 0;
    int length = 0;
};

} // namespace

// The match finder's tables, made once per compressor. The hash heads hold
// positions counted across all chunks so far: a head from an earlier chunk
// lies below the current chunk's base and ends every chain it starts, so a
// new chunk needs no clearing, only its own indexing.
struct TChunkCompressor::TTables {
    std::vector<std::int32_t> head = std::vector<std::int32_t>(std::size_t{1} << kHashBits, -1);
    std::vector<std::int32_t> prev = std::vector<std::int32_t>(kChunkRawSize);
    std::vector<int> run = std::vector<int>(kChunkRawSize); // equal bytes from each position on
    std::int32_t base = 0;                                  // where the current chunk's positions start
    std::string bits;

    // Moves past a chunk of n bytes; the heads are cleared only when the
    // count would outgrow its type, once in some 100,000 chunks.
    void Advance(int n)
    {
        if (base > std::numeric_limits<std::int32_t>::max() - 2 * static_cast<std::int32_t>(kChunkRawSize)) {
            std::fill(head.begin(), head.end(), -1);
            base = 0;
        } else {
            base += n;
        }
    }
};

namespace {

// Finds, for a position, the longest earlier match inside the window, the
// nearest one among equals: the same answer as trying every candidate, but
// only candidates sharing the first four bytes are looked at, since no other
// can reach the minimum length.
class TMatchFinder {
public:
    TMatchFinder(std::string_view raw, TChunkCompressor::TTables& tables)
        : data_(reinterpret_cast<const unsigned char*>(raw.data())), n_(static_cast<int>(raw.size())),
          head_(tables.head.data()), prev_(tables.prev.data()), run_(tables.run.data()), base_(tables.base)
    {
        for (int x = n_ - 1; x >= 0; --x)
            run_[x] = x + 1 < n_ && data_[x] == data_[x + 1] ? run_[x + 1] + 1 : 1;
    }

    // Positions are asked for in increasing order. A result shorter than
    // kMinMatch is reported as length 0.
    TMatch Find(int i)
    {
        if (i + kMinMatch > n_)
            return {};
        IndexUpTo(i - kMinDistance);

        const std::uint32_t key = Load32(data_ + i);
        const std::int32_t farthest = base_ + std::max(0, i - kMaxDistance);
        const int longest = n_ - i;
        TMatch best{0, kMinMatch - 1};
        for (std::int32_t at = head_[Hash(key)]; at >= farthest; at = prev_[at - base_]) {
            const int j = at - base_;
            // A farther candidate only wins by being strictly longer, so it
            // must at least agree on the four bytes that end just past the
            // best so far.
            if (Load32(data_ + j) != key ||
                Load32(data_ + j + best.length - 3) != Load32(data_ + i + best.length - 3))
                continue;
            const int length = MatchLength(j, i);
            if (length > best.length) {
                best = {j, length};
                if (length == longest)
                    break; // nothing can be longer, and ties keep the nearest
            }
        }
        return best.length >= kMinMatch ? best : TMatch{};
    }

private:
    static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> (32 - kHashBits); }

    void IndexUpTo(int last)
    {
        for (; indexed_ <= last; ++indexed_) {
            std::int32_t& slot = head_[Hash(Load32(data_ + indexed_))];
            prev_[indexed_] = slot;
            slot = base_ + indexed_;
        }
    }

    // Bytes that agree from j and i on, up to the chunk's end (j < i, so the
    // copy may run into the bytes it produces).
    int MatchLength(int j, int i) const
    {
        // Runs of one byte value: unequal run lengths settle the answer at
        // once, which keeps long padding runs from costing a full compare
        // per candidate.
        if (run_[j] != run_[i])
            return std::min(run_[j], run_[i]);
        int t = run_[i];
        while (i + t + 8 <= n_) {
            const std::uint64_t a = Load64(data_ + i + t);
            const std::uint64_t b = Load64(data_ + j + t);
            if (a != b)
                return t + FirstDifferingByte(a, b);
            t += 8;
        }
        while (i + t < n_ && data_[i + t] == data_[j + t])
            ++t;
        return t;
    }

    const unsigned char* data_;
    int n_;
    std::int32_t* head_;
    std::int32_t* prev_;
    int* run_;
    std::int32_t base_;
    int indexed_ = 0;
};

class TChunkWriter {
public:
    TChunkWriter(std::string& out, std::string& bits) : out_(out), bits_(bits) { }

    void Literals(std::string_view bytes)
    {
        const int a = static_cast<int>(bytes.size());
        bits_.Put(false);
        bits_.PutRepeated(false, a / 2);
        bits_.Put(true);
        bits_.Put(a % 2 != 0);
        out_.append(bytes);
    }

    void Match(int distance, int length)
    {
        bits_.Put(true);
        bits_.Put((distance >> 8) & 1);
        bits_.Put((distance >> 9) & 1);
        out_.push_back(static_cast<char>(distance & 0xFF));
        bits_.PutRepeated(true, length / 2 - 2);
        bits_.Put(false);
        bits_.Put(length % 2 != 0);
    }

    void Finish() { bits_.AppendReversed(out_); }

private:
    std::string& out_;
    TBitWriter bits_;
};

void CompressTokens(std::string_view raw, std::string& out, TChunkCompressor::TTables& tables)
{
    const int n = static_cast<int>(raw.size());
    TMatchFinder finder(raw, tables);
    TChunkWriter writer(out, tables.bits);
    int p = 0;
    while (p < n) {
        int i = p;
        TMatch match;
        for (; i < n; ++i) {
            match = finder.Find(i);
            if (match.length >= kMinMatch)
                break;
        }
        if (i > p) {
            writer.Literals(raw.substr(p, i - p));
            p = i;
        }
        if (p < n) {
            writer.Match(p - match.start, match.length);
            p += match.length;
        }
    }
    writer.Finish();
    tables.Advance(n);
}

} // namespace

TChunkCompressor::TChunkCompressor() : tables_(std::make_unique<TTables>())
{
}

TChunkCompressor::~TChunkCompressor() = default;

void TChunkCompressor::Compress(std::string_view raw, std::string& out)
{
    if (raw.empty() || raw.size() > kChunkRawSize)
        throw TError("Cannot compress a chunk of " + std::to_string(raw.size()) + " bytes (1 to " +
                     std::to_string(kChunkRawSize) + " allowed)");

    const std::size_t h = out.size();
    out.resize(h + kChunkHeaderSize);
    CompressTokens(raw, out, *tables_);
    if (IsStoredChunk(out.size() - h, raw.size())) {
        out.resize(h + kChunkHeaderSize);
        out.append(raw);
    }
    out.replace(h, 4, EncodeLE32(static_cast<std::uint32_t>(out.size() - h)));
    out.replace(h + 4, 4, EncodeLE32(static_cast<std::uint32_t>(raw.size())));
}

void CompressChunk(std::string_view raw, std::string& out)
{
    TChunkCompressor().Compress(raw, out);
}
