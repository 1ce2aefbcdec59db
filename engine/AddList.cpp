/*
 * Copies each record's path into blocks the list owns and stores the record pointing at that copy;
 * a deque holds the records, so neither records nor copies move as the list grows.
 */
#include "engine/AddList.h"

#include <cstring>

namespace engine {

std::string_view AddList::Keep(std::string_view text)
{
    const std::size_t need = text.size() + 1;
    char* at;
    if (need > kBlock) {
        // Its own block, behind the current one so that its room stays usable.
        m_blocks.insert(m_blocks.empty() ? m_blocks.end() : m_blocks.end() - 1, std::make_unique<char[]>(need));
        // The new block is now second from the end, or the only one; m_next and m_free still
        // describe the last.
        at = m_blocks.size() == 1 ? m_blocks.back().get() : m_blocks[m_blocks.size() - 2].get();
    } else {
        if (need > m_free) {
            m_blocks.push_back(std::make_unique<char[]>(kBlock));
            m_next = m_blocks.back().get();
            m_free = kBlock;
        }
        at = m_next;
        m_next += need;
        m_free -= need;
    }
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    return {at, text.size()};
}

void AddList::push_back(const CAddInfo& info)
{
    CAddInfo kept = info;
    kept.path = Keep(info.path);
    m_items.push_back(kept);
}

}  // namespace engine
