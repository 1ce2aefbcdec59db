// The zlib side of the codec seam.
#include <cstring>

#include <zlib.h>

#include "zip/ZipCodec.h"
#include "zip/ZipException.h"

namespace {

// Deflater producing raw deflate data: the negative window bits leave out the zlib header and
// trailer.
class ZlibDeflater final : public IZipDeflater {
public:
    explicit ZlibDeflater(int level) : m_level(level)
    {
        const int err = deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (err != Z_OK)
            ZipThrow(CZipException::ZlibToCode(err));
    }
    ~ZlibDeflater() override { deflateEnd(&m_stream); }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    // A null dictionary or one of zero size skips the dictionary step, leaving a plain reset.
    void Reset(const void* dictionary, std::uint32_t dictionarySize) override
    {
        int err = deflateReset(&m_stream);
        if (err == Z_OK && dictionary && dictionarySize)
            err = deflateSetDictionary(&m_stream, static_cast<const Bytef*>(dictionary), dictionarySize);
        if (err != Z_OK)
            ZipThrow(CZipException::ZlibToCode(err));
    }

    // Pointers are set afresh on each call. The counts are what zlib left unused; for example,
    // inSize 100 with avail_in 30 afterwards means 70 consumed.
    ZipCodecStep Deflate(const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize, ZipFlush flush) override
    {
        m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
        m_stream.avail_in = inSize;
        m_stream.next_out = static_cast<Bytef*>(out);
        m_stream.avail_out = outSize;
        const int mode = flush == ZipFlush::Finish ? Z_FINISH : flush == ZipFlush::Sync ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        const int err = deflate(&m_stream, mode);
        // Z_BUF_ERROR only means no progress was possible this call, so it is not treated as a
        // failure.
        if (err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR)
            ZipThrow(CZipException::ZlibToCode(err));
        ZipCodecStep step;
        step.consumed = inSize - m_stream.avail_in;
        step.produced = outSize - m_stream.avail_out;
        // Finish is done only at stream end. Sync is done once all input is taken and output space
        // remains, which means the flush is complete. Otherwise the step is done once all input is
        // taken.
        if (flush == ZipFlush::Finish)
            step.done = err == Z_STREAM_END;
        else if (flush == ZipFlush::Sync)
            step.done = m_stream.avail_in == 0 && m_stream.avail_out != 0;
        else
            step.done = m_stream.avail_in == 0;
        return step;
    }

    int Level() const override { return m_level; }

private:
    z_stream m_stream{};
    int m_level;
};

class ZlibInflater final : public IZipInflater {
public:
    ZlibInflater()
    {
        const int err = inflateInit2(&m_stream, -MAX_WBITS);
        if (err != Z_OK)
            ZipThrow(CZipException::ZlibToCode(err));
    }
    ~ZlibInflater() override { inflateEnd(&m_stream); }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    void Reset() override
    {
        inflateReset(&m_stream);
        m_ended = false;
    }

    ZipCodecStep Inflate(const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) override
    {
        ZipCodecStep step;
        // Once the stream has ended, further calls take nothing and report done, so bytes after
        // the end are left unread.
        if (m_ended) {
            step.done = true;
            return step;
        }
        m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
        m_stream.avail_in = inSize;
        m_stream.next_out = static_cast<Bytef*>(out);
        m_stream.avail_out = outSize;
        const int err = inflate(&m_stream, Z_SYNC_FLUSH);
        if (err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR)
            ZipThrow(CZipException::ZlibToCode(err == Z_NEED_DICT ? Z_DATA_ERROR : err));
        step.consumed = inSize - m_stream.avail_in;
        step.produced = outSize - m_stream.avail_out;
        m_ended = step.done = err == Z_STREAM_END;
        return step;
    }

private:
    z_stream m_stream{};
    bool m_ended = false;
};

}  // namespace

std::unique_ptr<IZipDeflater> ZipCodec::MakeZlibDeflater(int level)
{
    return std::make_unique<ZlibDeflater>(level);
}

std::unique_ptr<IZipInflater> ZipCodec::MakeZlibInflater()
{
    return std::make_unique<ZlibInflater>();
}

std::uint32_t ZipCodec::Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t sizeB)
{
    // Gives the CRC of A followed by B from the two separate CRCs and B's length, so pieces
    // checksummed apart can be joined.
    return static_cast<std::uint32_t>(crc32_combine(crcA, crcB, static_cast<z_off_t>(sizeB)));
}
