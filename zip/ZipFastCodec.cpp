// The ISA-L (igzip) side of the codec seam: level 1 deflate, inflate, CRC.
#include "zip/ZipCodec.h"
#include "zip/ZipException.h"

#ifdef TERVAX_WITH_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace {

class FastDeflater final : public IZipDeflater {
public:
    // The constructor runs Reset, so a new deflater is ready without a separate call. The level
    // buffer lives as long as the object and is attached to the stream again on every Reset,
    // because initialization rebuilds the stream state.
    FastDeflater() : m_levelBuf(new unsigned char[kLevelBufSize]) { Reset(nullptr, 0); }

    void Reset(const void* dictionary, std::uint32_t dictionarySize) override
    {
        isal_deflate_init(&m_stream);
        m_stream.level = 1;
        m_stream.level_buf = m_levelBuf.get();
        m_stream.level_buf_size = kLevelBufSize;
        // ZIP entry data is raw deflate, with no gzip or zlib wrapper around it.
        m_stream.gzip_flag = IGZIP_DEFLATE;
        if (dictionary && dictionarySize) {
            // Only the last window of a long dictionary can be referenced, so the tail is kept.
            // With a dictionary of kWindow + 100 bytes, the first 100 bytes are skipped.
            const std::uint32_t n = dictionarySize > kWindow ? kWindow : dictionarySize;
            const auto* d = static_cast<const unsigned char*>(dictionary) + (dictionarySize - n);
            if (isal_deflate_set_dict(&m_stream, const_cast<unsigned char*>(d), n) != COMP_OK)
                ZipThrow(CZipException::streamError);
        }
    }

    ZipCodecStep Deflate(const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize, ZipFlush flush) override
    {
        m_stream.next_in = static_cast<unsigned char*>(const_cast<void*>(in));
        m_stream.avail_in = inSize;
        m_stream.next_out = static_cast<unsigned char*>(out);
        m_stream.avail_out = outSize;
        m_stream.end_of_stream = flush == ZipFlush::Finish ? 1 : 0;
        m_stream.flush = flush == ZipFlush::Sync ? SYNC_FLUSH : NO_FLUSH;
        if (isal_deflate(&m_stream) != COMP_OK)
            ZipThrow(CZipException::streamError);
        ZipCodecStep step;
        step.consumed = inSize - m_stream.avail_in;
        step.produced = outSize - m_stream.avail_out;
        // The step is finished differently per mode. A finish is complete only when the stream
        // reaches its end state. A sync flush is complete when all input is taken, output room is
        // still left and the encoder is back at a new block header. A plain feed is complete once
        // the input is used up.
        if (flush == ZipFlush::Finish)
            step.done = m_stream.internal_state.state == ZSTATE_END;
        else if (flush == ZipFlush::Sync)
            step.done = m_stream.avail_in == 0 && m_stream.avail_out != 0 &&
                        m_stream.internal_state.state == ZSTATE_NEW_HDR;
        else
            step.done = m_stream.avail_in == 0;
        return step;
    }

    int Level() const override { return 1; }

private:
    static constexpr std::uint32_t kLevelBufSize = ISAL_DEF_LVL1_DEFAULT;
    static constexpr std::uint32_t kWindow = ISAL_DEF_HIST_SIZE;
    isal_zstream m_stream{};
    std::unique_ptr<unsigned char[]> m_levelBuf;
};

class FastInflater final : public IZipInflater {
public:
    FastInflater() { Reset(); }

    void Reset() override
    {
        isal_inflate_init(&m_state);
        // The data is raw deflate, so the inflater processes no header or trailer.
        m_state.crc_flag = ISAL_DEFLATE;
    }

    ZipCodecStep Inflate(const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) override
    {
        ZipCodecStep step;
        // After the final block, more calls report done and touch nothing. Bytes that follow the
        // stream are then neither consumed nor decoded.
        if (m_state.block_state == ISAL_BLOCK_FINISH) {
            step.done = true;
            return step;
        }
        m_state.next_in = static_cast<unsigned char*>(const_cast<void*>(in));
        m_state.avail_in = inSize;
        m_state.next_out = static_cast<unsigned char*>(out);
        m_state.avail_out = outSize;
        const int err = isal_inflate(&m_state);
        // Reset never supplies a preset dictionary, so a stream that asks for one is treated as
        // corrupt data.
        if (err < 0 || err == ISAL_NEED_DICT)
            ZipThrow(CZipException::dataError);
        step.consumed = inSize - m_state.avail_in;
        step.produced = outSize - m_state.avail_out;
        step.done = m_state.block_state == ISAL_BLOCK_FINISH;
        return step;
    }

private:
    // Large (the decoding tables and a window): one per reader, reused.
    inflate_state m_state{};
};

}  // namespace

std::unique_ptr<IZipDeflater> ZipCodec::MakeFastDeflater()
{
    return std::make_unique<FastDeflater>();
}

std::unique_ptr<IZipInflater> ZipCodec::MakeFastInflater()
{
    return std::make_unique<FastInflater>();
}

namespace ZipCodec {
std::uint32_t FastCrc32(std::uint32_t crc, const void* data, std::size_t size)
{
    // The running CRC goes in and comes out, so chunks chain by passing the previous result back
    // in.
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}
}  // namespace ZipCodec

#else

// Built without ISA-L, both factories return null and FastCrc32 returns 0, so no fast codec is
// offered.
std::unique_ptr<IZipDeflater> ZipCodec::MakeFastDeflater()
{
    return nullptr;
}

std::unique_ptr<IZipInflater> ZipCodec::MakeFastInflater()
{
    return nullptr;
}

namespace ZipCodec {
std::uint32_t FastCrc32(std::uint32_t, const void*, std::size_t)
{
    return 0;
}
}  // namespace ZipCodec

#endif
