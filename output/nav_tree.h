#pragma once
#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the navigation of a book is made from: the ids and headings of its pages, and a flat
// list of entries nested by level.
namespace qb::output::detail {

// The non-empty ids of the element nodes and their descendants, in document order.
std::vector<std::string> idsIn(const std::vector<xmlNode*>& nodes);

// The headings up to maxLevel with an id among the element nodes and their descendants, in
// document order.
std::vector<xmlNode*> headingsIn(const std::vector<xmlNode*>& nodes, int maxLevel);

// Nests a flat list: each item goes under the nearest earlier item of a smaller level.
// Item has an integer `level`; makeNode turns an item into a Node, which has `children`.
template <class Node, class Item, class MakeNode>
std::vector<Node> nestByLevel(const std::vector<Item>& items, MakeNode makeNode) {
    std::vector<Node> roots;
    // Open nodes as child indexes from the roots; references would dangle as vectors grow.
    std::vector<std::pair<std::int32_t, std::size_t>> open;
    for (const Item& item : items) {
        while (!open.empty() && open.back().first >= item.level) open.pop_back();
        std::vector<Node>* siblings = &roots;
        for (const auto& step : open) siblings = &(*siblings)[step.second].children;
        siblings->push_back(makeNode(item));
        open.emplace_back(item.level, siblings->size() - 1);
    }
    return roots;
}

}  // namespace qb::output::detail
