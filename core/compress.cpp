/*
 * Wraps zlib for CRC-32 and one-call packing and unpacking, and libzip for read-only archives held
 * in a caller's buffer. Opening an archive copies its central directory once into an entry list.
 * Extraction then checks each request against those recorded sizes before libzip inflates
 * anything. Closing discards the libzip handle without writing back.
 */
#include "core/compress.h"

#include <zip.h>
#include <zlib.h>

#include <climits>

uint32_t orb_crc32(uint32_t crc, const void* data, size_t size) {
    const auto* p = static_cast<const Bytef*>(data);
    uLong c = crc;
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so larger buffers are fed in pieces of at most
        // UINT_MAX bytes. Carrying c from piece to piece gives the same value as a single call.
        uInt chunk = size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size);
        c = crc32(c, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(c);
}

size_t orb_compress_bound(size_t size) { return compressBound(static_cast<uLong>(size)); }

bool orb_compress(uint8_t* out, size_t* out_size, const void* data, size_t size, int level) {
    // `*out_size` goes in as the capacity and is changed only on success, so a failed call leaves
    // the caller's capacity as it was.
    uLongf len = static_cast<uLongf>(*out_size);
    if (compress2(out, &len, static_cast<const Bytef*>(data), static_cast<uLong>(size), level) != Z_OK)
        return false;
    *out_size = len;
    return true;
}

bool orb_uncompress(uint8_t* out, size_t* out_size, const void* data, size_t size) {
    uLongf len = static_cast<uLongf>(*out_size);
    if (uncompress(out, &len, static_cast<const Bytef*>(data), static_cast<uLong>(size)) != Z_OK)
        return false;
    *out_size = len;
    return true;
}

struct orb_zip {
    zip_t* archive = nullptr;
    std::vector<orb_zip_entry> entries;
};

orb_zip* orb_zip_open_mem(const void* data, size_t size, std::string* err) {
    zip_error_t ze;
    zip_error_init(&ze);
    // A freep of 0 means the source never frees `data`, so the buffer stays owned by the caller.
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &ze);
    if (!src) {
        if (err) *err = "out of memory";
        zip_error_fini(&ze);
        return nullptr;
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
    if (!za) {
        if (err) *err = zip_error_code_zip(&ze) == ZIP_ER_NOZIP ? "not a zip archive" : "damaged zip archive";
        // A failed open does not take over the source, so it is freed here. On success the archive
        // owns it, and zip_discard releases both.
        zip_source_free(src);
        zip_error_fini(&ze);
        return nullptr;
    }
    zip_error_fini(&ze);
    auto* z = new orb_zip;
    z->archive = za;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; i++) {
        zip_stat_t st;
        zip_stat_init(&st);
        orb_zip_entry e;
        // An entry whose stat fails is still appended, with an empty name, size 0 and CRC 0. This
        // keeps positions in `entries` equal to libzip's indices.
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0) {
            if (st.valid & ZIP_STAT_NAME) e.name = st.name;
            if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
            if (st.valid & ZIP_STAT_CRC) e.crc = st.crc;
        }
        e.is_dir = !e.name.empty() && e.name.back() == '/';
        z->entries.push_back(std::move(e));
    }
    return z;
}

void orb_zip_close(orb_zip* zip) {
    if (!zip) return;
    zip_discard(zip->archive);
    delete zip;
}

const std::vector<orb_zip_entry>& orb_zip_entries(const orb_zip* zip) { return zip->entries; }

bool orb_zip_extract_to(orb_zip* zip, size_t index, uint8_t* out, size_t size, std::string* err) {
    if (index >= zip->entries.size()) {
        if (err) *err = "no such entry";
        return false;
    }
    const orb_zip_entry& e = zip->entries[index];
    // A 4194304-byte entry needs exactly 4194304 bytes at `out`. Any other capacity is refused
    // before the entry is opened.
    if (e.size != size) {
        if (err) *err = "entry size differs";
        return false;
    }
    zip_file_t* f = zip_fopen_index(zip->archive, index, 0);
    if (!f) {
        if (err) *err = "cannot read entry";
        return false;
    }
    // libzip checks the CRC-32 of what it inflated once the entry's end is
    // read: the one-byte read past the size fails on a mismatch, as does
    // the close. So the data is hashed once, while it is inflated.
    zip_int64_t got = size ? zip_fread(f, out, size) : 0;
    uint8_t extra;
    zip_int64_t more = zip_fread(f, &extra, 1);
    int close_rc = zip_fclose(f);
    // A short first read, or any byte past the directory's size, means the stored data disagrees
    // with the directory.
    if (got < 0 || static_cast<uint64_t>(got) != size || more != 0 || close_rc != 0) {
        if (err) *err = "damaged zip entry";
        return false;
    }
    return true;
}

bool orb_zip_extract(orb_zip* zip, size_t index, std::vector<uint8_t>* out, std::string* err) {
    out->clear();
    if (index >= zip->entries.size()) {
        if (err) *err = "no such entry";
        return false;
    }
    try {
        // A huge claimed size can make resize throw, which is turned into a false return here.
        out->resize(zip->entries[index].size);
    } catch (...) {
        if (err) *err = "out of memory";
        return false;
    }
    if (orb_zip_extract_to(zip, index, out->data(), out->size(), err)) return true;
    // On failure the vector is emptied, so a partial inflate is never handed back.
    out->clear();
    return false;
}
