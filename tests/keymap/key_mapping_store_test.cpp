#include "platform/input/key_mapping_store.h"

#include <gtest/gtest.h>

namespace ovik::platform {
namespace {

KeyMappingService svc(uint64_t id) {
    KeyMappingService s;
    s.id = id;
    s.vendorId = 1;
    s.productId = 2;
    return s;
}

TEST(LocalKeyMappingStoreTest, MappingsBelongToPresentKeyboardsOnly) {
    LocalKeyMappingStore st;
    const uint64_t g0 = st.generation();
    st.setMapping(5, {{1, 2}});  // no such keyboard: nothing kept
    EXPECT_TRUE(st.mapping(5).empty());
    st.addService(svc(5));
    st.setMapping(5, {{1, 2}, {3, 4}});
    EXPECT_EQ(st.mapping(5), (std::vector<KeyMappingPair>{{1, 2}, {3, 4}}));
    EXPECT_GT(st.generation(), g0);
    // Setting replaces the whole list; an empty list clears it.
    st.setMapping(5, {{7, 8}});
    EXPECT_EQ(st.mapping(5), (std::vector<KeyMappingPair>{{7, 8}}));
    st.setMapping(5, {});
    EXPECT_TRUE(st.mapping(5).empty());
    st.setMapping(5, {{7, 8}});
    // A keyboard that goes takes its mapping with it, also when it comes back.
    st.removeService(5);
    EXPECT_TRUE(st.services().empty());
    st.addService(svc(5));
    EXPECT_TRUE(st.mapping(5).empty());
    // Adding the same id again replaces it rather than listing it twice.
    KeyMappingService renamed = svc(5);
    renamed.product = "Renamed";
    st.addService(renamed);
    ASSERT_EQ(st.services().size(), 1u);
    EXPECT_EQ(st.services()[0].product, "Renamed");
}

TEST(LocalKeyMappingStoreTest, TheFakeCountsWritesAndCanRefuseThem) {
    FakeKeyMappingStore st;
    st.addService(svc(1));
    st.preset(1, {{1, 1}});
    EXPECT_EQ(st.writes(), 0);
    st.setFilter([](uint64_t, std::vector<KeyMappingPair>) {
        return std::vector<KeyMappingPair>{{9, 9}};
    });
    st.setMapping(1, {{2, 2}});
    EXPECT_EQ(st.writesTo(1), 1);
    EXPECT_EQ(st.mapping(1), (std::vector<KeyMappingPair>{{9, 9}}));
}

TEST(LocalKeyMappingStoreTest, InstallingNothingFallsBackToALocalStore) {
    auto fake = std::make_shared<FakeKeyMappingStore>();
    installKeyMappingStore(fake);
    EXPECT_EQ(keyMappingStore().get(), fake.get());
    installKeyMappingStore(nullptr);
    EXPECT_NE(keyMappingStore(), nullptr);
    EXPECT_NE(keyMappingStore().get(), fake.get());
}

}  // namespace
}  // namespace ovik::platform
