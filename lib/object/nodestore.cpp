/* The nodes of an object's element tree, allocated from blocks that the object owns. */
#include "dicomobj-internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_NODES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZK_NODES_ASAN 1
#endif
#ifdef ZK_NODES_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

/* A node not in use is poisoned for the address sanitizer, so that a use after release is still
   reported as it is for memory handed back to malloc. */
void poison(void *p, size_t n)
{
#ifdef ZK_NODES_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void unpoison(void *p, size_t n)
{
#ifdef ZK_NODES_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

/* Nodes are taken from blocks of growing size (a small object stays small; a large one costs the
   64 bytes of a node and nothing for the allocator's bookkeeping of each), reused after release,
   and given back to the system with the object. */
class NodeStore {
public:
    NodeStore();
    ~NodeStore();
    NodeStore(const NodeStore &) = delete;
    NodeStore &operator=(const NodeStore &) = delete;

    /* A zeroed node; null when out of memory. */
    DicomObjectElement *take();
    /* Whether n lies in one of the blocks. */
    bool owns(const DicomObjectElement *n) const;
    /* The same for the thread that uses the object: the block found is tried first the next time
       (nodes are released in about the order in which they were taken). */
    bool owns_here(const DicomObjectElement *n);
    /* Takes back a node of its blocks. */
    void put(DicomObjectElement *n);

    /* The store whose blocks hold n, or null for a node that no object's store made. */
    static NodeStore *owner_of(const DicomObjectElement *n);

private:
    struct Block {
        DicomObjectElement *begin;
        DicomObjectElement *end;
    };
    static constexpr size_t kFirstBlock = 16;
    static constexpr size_t kLargestBlock = 1024;

    bool grow();

    static bool in(const Block &b, const DicomObjectElement *n)
    {
        std::less<const DicomObjectElement *> below;
        return !below(n, b.begin) && below(n, b.end);
    }
    /* The block that may hold n: the last one that begins at or below it. */
    std::vector<Block>::const_iterator candidate(const DicomObjectElement *n) const;

    std::vector<Block> blocks_;          /* ascending by address */
    size_t hit_ = 0;                     /* index of the block last found by owns_here */
    DicomObjectElement *fresh_ = nullptr;   /* nodes of the newest block not taken yet */
    DicomObjectElement *freshEnd_ = nullptr;
    DicomObjectElement *released_ = nullptr;   /* taken back, linked through next */
    size_t nextBlock_ = kFirstBlock;
};

/* Every store in the process, for the release of a node whose object the caller did not name:
   stores are added and removed, and their block lists grown, under the lock. Never destroyed, so
   that an object may still be closed while the process ends. */
std::mutex &stores_lock()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

std::vector<NodeStore *> &stores()
{
    static std::vector<NodeStore *> *all = new std::vector<NodeStore *>;
    return *all;
}

NodeStore::NodeStore() = default;

NodeStore::~NodeStore()
{
    {
        std::lock_guard<std::mutex> lock(stores_lock());
        auto &all = stores();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    for (const Block &b : blocks_) {
        unpoison(b.begin, static_cast<size_t>(b.end - b.begin) * sizeof(DicomObjectElement));
        std::free(b.begin);
    }
}

bool NodeStore::grow()
{
    auto *b = static_cast<DicomObjectElement *>(std::malloc(nextBlock_ * sizeof(DicomObjectElement)));
    if (b == nullptr)
        return false;
    try {
        std::lock_guard<std::mutex> lock(stores_lock());
        Block block{b, b + nextBlock_};
        auto at = std::upper_bound(blocks_.begin(), blocks_.end(), block,
                                   [](const Block &x, const Block &y) {
                                       return std::less<const DicomObjectElement *>()(x.begin, y.begin);
                                   });
        blocks_.insert(at, block);
    } catch (...) {
        std::free(b);
        return false;
    }
    poison(b, nextBlock_ * sizeof(DicomObjectElement));
    fresh_ = b;
    freshEnd_ = b + nextBlock_;
    nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
    return true;
}

DicomObjectElement *NodeStore::take()
{
    DicomObjectElement *n = released_;
    if (n != nullptr) {
        unpoison(n, sizeof *n);
        released_ = n->next;
    } else {
        if (fresh_ == freshEnd_ && !grow())
            return nullptr;
        n = fresh_++;
        unpoison(n, sizeof *n);
    }
    std::memset(static_cast<void *>(n), 0, sizeof *n);
    return n;
}

std::vector<NodeStore::Block>::const_iterator NodeStore::candidate(const DicomObjectElement *n) const
{
    auto at = std::upper_bound(blocks_.begin(), blocks_.end(), n, [](const DicomObjectElement *p, const Block &b) {
        return std::less<const DicomObjectElement *>()(p, b.begin);
    });
    return at == blocks_.begin() ? blocks_.end() : at - 1;
}

bool NodeStore::owns(const DicomObjectElement *n) const
{
    auto b = candidate(n);
    return b != blocks_.end() && in(*b, n);
}

bool NodeStore::owns_here(const DicomObjectElement *n)
{
    if (hit_ < blocks_.size() && in(blocks_[hit_], n))
        return true;
    auto b = candidate(n);
    if (b == blocks_.end() || !in(*b, n))
        return false;
    hit_ = static_cast<size_t>(b - blocks_.begin());
    return true;
}

void NodeStore::put(DicomObjectElement *n)
{
    n->next = released_;
    released_ = n;
    poison(n, sizeof *n);
}

NodeStore *NodeStore::owner_of(const DicomObjectElement *n)
{
    std::lock_guard<std::mutex> lock(stores_lock());
    for (NodeStore *s : stores())
        if (s->owns(n))
            return s;
    return nullptr;
}

/* The record behind every DicomObject: the object first, so that the object's address is the
   record's. */
struct ObjectRecord {
    DicomObject object;
    NodeStore *nodes;
};
static_assert(std::is_standard_layout_v<ObjectRecord>);

NodeStore *store_of(DicomObject *O)
{
    return O != nullptr ? reinterpret_cast<ObjectRecord *>(O)->nodes : nullptr;
}

void release_node(NodeStore *store, DicomObjectElement *n)
{
    if (store == nullptr || !store->owns_here(n))
        store = NodeStore::owner_of(n);
    if (store != nullptr)
        store->put(n);
    else
        std::free(n);
}

} // namespace

DicomObject *dobj_new_object(void)
{
    auto *r = static_cast<ObjectRecord *>(std::calloc(1, sizeof(ObjectRecord)));
    if (r == nullptr)
        return nullptr;
    r->nodes = new (std::nothrow) NodeStore;
    if (r->nodes != nullptr) {
        try {
            std::lock_guard<std::mutex> lock(stores_lock());
            stores().push_back(r->nodes);
        } catch (...) {
            delete r->nodes;
            r->nodes = nullptr;
        }
    }
    if (r->nodes != nullptr)
        r->object.root = r->nodes->take();
    if (r->object.root == nullptr) {
        delete r->nodes;
        std::free(r);
        return nullptr;
    }
    return &r->object;
}

void dobj_free_object(DicomObject *O)
{
    if (O == nullptr)
        return;
    if (O->root != nullptr)
        dobj_release_tree(O, O->root);
    auto *r = reinterpret_cast<ObjectRecord *>(O);
    delete r->nodes;
    std::free(r);
}

DicomObjectElement *dobj_new_node(DicomObject *O)
{
    NodeStore *store = store_of(O);
    return store != nullptr ? store->take() : nullptr;
}

void dobj_release_tree(DicomObject *O, DicomObjectElement *top)
{
    NodeStore *store = store_of(O);
    DicomObjectElement *n = top;
    while (n != nullptr) {
        while (n->first != nullptr)
            n = n->first;
        DicomObjectElement *up = n == top ? nullptr : n->parent;
        if (up != nullptr) {
            up->first = n->next;
            if (n->next != nullptr)
                n->next->prev = nullptr;
            else
                up->last = nullptr;
        }
        D_Free(&n->elem);
        release_node(store, n);
        n = up;
    }
}
