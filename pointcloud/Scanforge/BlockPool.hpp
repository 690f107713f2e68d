#pragma once
// Blocks of memory for an index whose queries read a few dozen small blocks spread over all of it.
// Blocks are carved one after another from pieces of memory that grow from 4 kB to 32 MB, and pieces
// of 2 MB and more are asked to be backed by huge pages: with 4 kB pages nearly every block a query
// reads costs an address translation from memory, and those walks, not the data, bound the query.
// A block given back is kept for the next one of the same size; blocks above 64 kB come from the heap
// one by one. All of the pool's memory is released with it. Not for use by two threads at once.
// Under AddressSanitizer every block is followed by a gap, and the gaps, the unused rest of a piece
// and given-back blocks are poisoned: an overflow into the next block or a write to a block given
// back is reported as it would be for the heap's own blocks.
#include <qtarn/HugePages.hpp>

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QTARN_BLOCKPOOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QTARN_BLOCKPOOL_ASAN 1
#endif
#endif
#ifdef QTARN_BLOCKPOOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

class BlockPool {
public:
    BlockPool() = default;
    BlockPool(BlockPool const&) = delete;
    BlockPool& operator=(BlockPool const&) = delete;
    ~BlockPool()
    {
        for (Piece const& p : pieces_) {
            usable(p.data, p.size);
            ::operator delete(p.data, std::align_val_t(alignmentOf(p.size)));
        }
    }

    // A block of at least bytes (> 0), aligned to 16 bytes; throws std::bad_alloc.
    void* take(std::size_t bytes)
    {
        const std::size_t asked = bytes;
        bytes = rounded(bytes);
        if (bytes > Largest)
            return ::operator new(asked);
        for (std::pair<std::size_t, void*>& list : free_)
            if (list.first == bytes && list.second) {
                void* block = list.second;
                usable(block, sizeof(void*));
                list.second = *static_cast<void**>(block);
                unusable(block, bytes);
                usable(block, asked);
                return block;
            }
        const std::size_t carved = bytes + Gap;
        if (left_ < carved)
            addPiece(carved);
        void* block = next_;
        next_ += carved;
        left_ -= carved;
        usable(block, asked);
        return block;
    }

    // Gives back a block of take(bytes), with the same bytes; null is ignored.
    void give(void* block, std::size_t bytes) noexcept
    {
        if (!block)
            return;
        bytes = rounded(bytes);
        if (bytes > Largest) {
            ::operator delete(block);
            return;
        }
        usable(block, sizeof(void*)); // the link to the next block given back is kept in it
        for (std::pair<std::size_t, void*>& list : free_)
            if (list.first == bytes) {
                *static_cast<void**>(block) = list.second;
                list.second = block;
                unusable(block, bytes);
                return;
            }
        // A size never given back before: its list is made now, and a block too few to make it is
        // left unused rather than lost to an exception.
        try {
            free_.emplace_back(bytes, nullptr);
        } catch (...) {
            unusable(block, bytes);
            return;
        }
        *static_cast<void**>(block) = nullptr;
        free_.back().second = block;
        unusable(block, bytes);
    }

private:
    static constexpr std::size_t Largest = std::size_t(64) << 10;
    static constexpr std::size_t FirstPiece = std::size_t(4) << 10;
    static constexpr std::size_t LastPiece = std::size_t(32) << 20;
    static constexpr std::size_t HugePage = std::size_t(2) << 20;
#ifdef QTARN_BLOCKPOOL_ASAN
    static constexpr std::size_t Gap = 16;
    static void usable(void* at, std::size_t bytes)
    {
        ASAN_UNPOISON_MEMORY_REGION(at, bytes);
    }
    static void unusable(void* at, std::size_t bytes)
    {
        ASAN_POISON_MEMORY_REGION(at, bytes);
    }
#else
    static constexpr std::size_t Gap = 0;
    static void usable(void*, std::size_t) {}
    static void unusable(void*, std::size_t) {}
#endif

    struct Piece {
        unsigned char* data;
        std::size_t size;
    };

    static std::size_t rounded(std::size_t bytes)
    {
        return (bytes + 15) / 16 * 16;
    }
    // Huge pages need whole aligned pages; smaller pieces start on a cache line.
    static std::size_t alignmentOf(std::size_t pieceSize)
    {
        return pieceSize >= HugePage ? HugePage : 64;
    }

    // What is left of the current piece stays unused.
    void addPiece(std::size_t bytes)
    {
        std::size_t size = pieces_.empty() ? FirstPiece : std::min(2 * pieces_.back().size, LastPiece);
        while (size < bytes)
            size *= 2;
        pieces_.reserve(pieces_.size() + 1);
        auto* data = static_cast<unsigned char*>(::operator new(size, std::align_val_t(alignmentOf(size))));
        qtarn::adviseHugePages(data, size, HugePage);
        unusable(data, size);
        pieces_.push_back(Piece{data, size});
        next_ = data;
        left_ = size;
    }

    std::vector<Piece> pieces_;
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
    std::vector<std::pair<std::size_t, void*>> free_; // size -> first block given back, linked through them
};
