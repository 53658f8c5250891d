// Metaclasses of classes whose published properties refer to their own class.
#include "vor/core/object.h"

#include <gtest/gtest.h>

#include <memory>

#include "vor/core/properties.h"

namespace {

class TListNode : public vor::TObject {
  VOR_CLASS(TListNode, vor::TObject)
  int32_t Value = 0;
  std::unique_ptr<TListNode> Next;
  VOR_PUBLISHED(VOR_FIELD(Value), VOR_FIELD(Next))
};

TEST(TClassTest, AClassMayPublishAPropertyOfItsOwnType) {
  const vor::TClass& cls = TListNode::StaticClass();
  ASSERT_EQ(cls.Properties().size(), 2u);
  const vor::TPropInfo* next = cls.FindProperty("next");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->PropType->ClassType, &cls);

  TListNode head;
  auto* tail = new TListNode;
  vor::SetObjectProp(&head, *next, tail);
  EXPECT_EQ(head.Next.get(), tail);
  EXPECT_EQ(vor::GetObjectProp(&head, *next), tail);
}

}  // namespace
