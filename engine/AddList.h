#pragma once
// The elements of one item in the order they are stored. A list of a
// million files costs what their records and paths take: plain records in
// blocks, every path in a few large blocks of characters, no object or
// string per element, and nothing moves once added (views stay valid).
#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/CAddInfo.h"

namespace engine {

class AddList {
public:
    using const_iterator = std::deque<CAddInfo>::const_iterator;

    AddList() = default;
    AddList(AddList&&) noexcept = default;
    AddList& operator=(AddList&&) noexcept = default;
    AddList(const AddList&) = delete;
    AddList& operator=(const AddList&) = delete;

    // Appends `info`, its path copied into the list's own storage.
    void push_back(const CAddInfo& info);

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const CAddInfo& operator[](std::size_t index) const { return m_items[index]; }
    const CAddInfo& front() const { return m_items.front(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

    // Paths are kept in blocks of this size; a longer one gets its own.
    static constexpr std::size_t kBlock = 256u << 10;

private:
    // A NUL-terminated copy of `text` in the list's storage.
    std::string_view Keep(std::string_view text);

    std::deque<CAddInfo> m_items;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_free = 0;  // room left in the last block of kBlock
    char* m_next = nullptr;
};

}  // namespace engine
