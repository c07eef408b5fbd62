// The class library's pointer arrays: positions are checked and a bad one raises the
// invalid-argument exception without changing the array.
#include <afxcoll.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// A plain payload. The tests point the array at a fixture array, so no element is heap-owned.
struct Record {
    int value;
};

using RecordArray = CTypedPtrArray<CPtrArray, Record*>;

// Runs f and reports whether it raised the invalid-argument exception; the exception object
// is deleted as a handler does.
bool RaisesInvalidArg(const std::function<void()>& f, std::string* message = nullptr)
{
    // The class library throws exceptions by pointer, so they are caught by pointer and released
    // with Delete.
    try {
        f();
    } catch (CInvalidArgException* e) {
        char text[128];
        EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
        if (message) *message = text;
        e->Delete();
        return true;
    } catch (CException* e) {
        e->Delete();
        // Any other class-library exception fails the test, and the function returns false.
        ADD_FAILURE() << "a different class-library exception";
    }
    return false;
}

class TypedPtrArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Add returns the new index, which equals the record's offset in records: 0, 1, 2.
        for (Record& r : records) EXPECT_EQ(array.Add(&r), &r - records);
    }
    Record records[3] = {{10}, {20}, {30}};
    RecordArray array;
};

TEST_F(TypedPtrArrayTest, AddsInOrderAndGivesTypedPointers)
{
    ASSERT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetUpperBound(), 2);
    EXPECT_FALSE(array.IsEmpty());
    EXPECT_EQ(array.GetAt(0)->value, 10);
    EXPECT_EQ(array[1]->value, 20);
    const RecordArray& constArray = array;
    EXPECT_EQ(constArray[2]->value, 30);
}

TEST_F(TypedPtrArrayTest, ElementAtAndIndexingChangeThePointerInPlace)
{
    Record other{99};
    array.ElementAt(0) = &other;
    EXPECT_EQ(array.GetAt(0), &other);
    array[1] = &other;
    EXPECT_EQ(array.GetAt(1), &other);
    array.SetAt(2, &records[0]);
    EXPECT_EQ(array.GetAt(2), &records[0]);
    array[0]->value = 5;  // records are changed in place through the array
    EXPECT_EQ(other.value, 5);
}

TEST_F(TypedPtrArrayTest, PositionsOutsideTheArrayRaiseInvalidArgument)
{
    // -1 and 3 lie just outside the valid range 0 to 2; 4 and -1000 lie further out.
    for (INT_PTR bad : {INT_PTR{-1}, INT_PTR{3}, INT_PTR{4}, INT_PTR{-1000}}) {
        SCOPED_TRACE(bad);
        std::string message;
        EXPECT_TRUE(RaisesInvalidArg([&] { (void)array.GetAt(bad); }, &message));
        // Only GetAt's message text is compared; the other accessors are only required to raise.
        EXPECT_EQ(message, "An invalid argument was encountered.");
        EXPECT_TRUE(RaisesInvalidArg([&] { (void)array[bad]; }));
        EXPECT_TRUE(RaisesInvalidArg([&] { array.ElementAt(bad) = nullptr; }));
        EXPECT_TRUE(RaisesInvalidArg([&] { array.SetAt(bad, nullptr); }));
        EXPECT_TRUE(RaisesInvalidArg([&] { array.RemoveAt(bad); }));
    }
    // nothing changed
    ASSERT_EQ(array.GetSize(), 3);
    // Each slot still points at its original record, so the failed calls changed nothing.
    for (INT_PTR i = 0; i < 3; ++i) EXPECT_EQ(array.GetAt(i), &records[i]);
}

TEST_F(TypedPtrArrayTest, RemoveAllEmptiesWithoutFreeing)
{
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_TRUE(array.IsEmpty());
    EXPECT_TRUE(RaisesInvalidArg([&] { (void)array.GetAt(0); }));
    EXPECT_EQ(records[0].value, 10);  // the records are the owner's
}

TEST_F(TypedPtrArrayTest, InsertAndRemoveKeepOrderAndCheckTheirRange)
{
    Record extra{15};
    // Inserting at 1 shifts 20 and 30 up, giving 10, 15, 20, 30.
    array.InsertAt(1, &extra);
    ASSERT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array[1], &extra);
    EXPECT_EQ(array[2], &records[1]);
    // A position equal to the size (4) appends, giving 10, 15, 20, 30, 15.
    array.InsertAt(4, &extra);  // at the end
    EXPECT_EQ(array.GetSize(), 5);
    // Removes positions 3 and 4 (30 and the appended 15), leaving 10, 15, 20.
    array.RemoveAt(3, 2);
    ASSERT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[2], &records[1]);

    // With size 3, position 4 is one past the allowed append position.
    EXPECT_TRUE(RaisesInvalidArg([&] { array.InsertAt(4, &extra); }));
    // RemoveAt(2, 2) asks for positions 2 and 3, but only position 2 exists.
    EXPECT_TRUE(RaisesInvalidArg([&] { array.RemoveAt(2, 2); }));
    EXPECT_EQ(array.GetSize(), 3);
}

TEST(Exceptions, AreClassLibraryExceptionsWithAMessage)
{
    CException* caught = nullptr;
    try {
        AfxThrowInvalidArgException();
    } catch (CException* e) {
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_NE(dynamic_cast<CInvalidArgException*>(caught), nullptr);
    char text[8];
    UINT help = 7;
    EXPECT_TRUE(caught->GetErrorMessage(text, sizeof text, &help));
    // The 8-byte buffer holds 7 characters plus the terminator.
    EXPECT_STREQ(text, "An inva");  // cut to the buffer, terminated
    // The help context is overwritten with 0, replacing the 7 set above.
    EXPECT_EQ(help, 0u);
    caught->Delete();

    // The FALSE argument marks the object as not allocated for a throw.
    CException plain(FALSE);  // not allocated for a throw: Delete leaves it alone
    plain.Delete();
    char none[4] = "x";
    EXPECT_FALSE(plain.GetErrorMessage(none, sizeof none));
    // A plain exception has no message: the call reports failure and leaves an empty string.
    EXPECT_STREQ(none, "");
}

}  // namespace
