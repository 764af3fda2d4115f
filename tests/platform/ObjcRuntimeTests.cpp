/*
 * Builds small classes at run time and checks how messages find their implementation, how methods
 * are added, replaced and exchanged, how values are attached to objects and classes, and what a
 * reset keeps. Most tests send "greet" to an object of a derived class that starts without methods
 * of its own, so the text that comes back tells which implementation ran. The send templates name
 * the result and argument types, and these must match the implementation's for the call to go
 * through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/NSObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform::objc;

namespace {

// The lambda captures the text by value, because the implementation lives on in a method table
// after this call has returned.
IMP answer(std::string text) {
    return imp<std::string>([text](id) { return text; });
}

std::string ask(NSObject& object, const SEL& selector) { return send<std::string>(&object, selector); }

class ObjcRuntimeTest : public ovtest::PlatformFixture {
protected:
    // Both classes are registered anew for each test under fixed names. That works because a reset
    // forgets them; while a name is still registered, allocateClass returns nullptr.
    void SetUp() override {
        PlatformFixture::SetUp();
        base = Runtime::allocateClass("Test.Base", NSObject::classObject(), {{"greet", answer("base greet"), "@@:"}});
        derived = Runtime::allocateClass("Test.Derived", base, {});
    }
    Class* base = nullptr;
    Class* derived = nullptr;
};

}  // namespace

TEST_F(ObjcRuntimeTest, LookupWalksUpAndAddingOverridesOnlyWhatIsInherited) {
    NSObject object(derived);
    EXPECT_EQ(object.className(), "Test.Derived");
    EXPECT_TRUE(object.isKindOfClass(base));
    EXPECT_EQ(ask(object, "greet"), "base greet");
    ASSERT_TRUE(derived->instanceMethod("greet"));
    // Lookup through the derived class finds the method, but its owner is still the base;
    // hasOwnMethod looks at the class's own table alone.
    EXPECT_EQ(derived->instanceMethod("greet")->owner(), base);
    EXPECT_FALSE(derived->hasOwnMethod("greet"));

    // An inherited method does not count as present, so the add succeeds and overrides it. The
    // base class keeps its own, as `plain` shows further down.
    EXPECT_TRUE(derived->addMethod("greet", answer("derived greet"), "@@:"));
    EXPECT_FALSE(derived->addMethod("greet", answer("again"), "@@:"));  // it has its own now
    EXPECT_EQ(ask(object, "greet"), "derived greet");
    NSObject plain(base);
    EXPECT_EQ(ask(plain, "greet"), "base greet");

    IMP previous = derived->replaceMethod("greet", answer("replaced"), "@@:");
    ASSERT_TRUE(previous);
    EXPECT_EQ(ask(object, "greet"), "replaced");
    EXPECT_FALSE(derived->replaceMethod("wave", answer("wave"), "@@:"));  // added, nothing replaced
    EXPECT_EQ(ask(object, "wave"), "wave");

    EXPECT_EQ(Runtime::allocateClass("Test.Derived", base), nullptr);  // the name is taken
    EXPECT_EQ(Runtime::lookUpClass("Test.Derived"), derived);
}

TEST_F(ObjcRuntimeTest, ExchangeSwapsWhatTwoSelectorsRunAndHandlesFollowTheTable) {
    base->addMethod("other", answer("other"), "@@:");
    // These are copies of the method handles, taken before the exchange. A handle stays tied to
    // its selector in the table, not to the implementation it had: after the swap, setting through
    // `other` changes what "other" runs.
    auto greet = *base->instanceMethod("greet");
    auto other = *base->instanceMethod("other");
    exchangeImplementations(greet, other);
    NSObject object(derived);
    EXPECT_EQ(ask(object, "greet"), "other");
    EXPECT_EQ(ask(object, "other"), "base greet");
    EXPECT_EQ(greet.typeEncoding(), "@@:");
    IMP old = other.setImplementation(answer("set"));
    EXPECT_EQ(ask(object, "other"), "set");
    ASSERT_TRUE(old);
}

TEST_F(ObjcRuntimeTest, SendToSuperStartsAboveTheRunningClassAndArgumentsArrive) {
    Class* derivedClass = derived;
    // sendSuper gets the class that defines the running method, not the object's own class. With
    // the object's class, an instance of a further subclass would find this same method again and
    // recurse without end.
    derived->addMethod("greet", imp<std::string>([derivedClass](id self) {
                           return "derived+" + sendSuper<std::string>(self, derivedClass, "greet");
                       }),
                       "@@:");
    base->addMethod("add:to:", imp<int, int, const std::string&>([](id, int n, const std::string& s) {
                        return n + static_cast<int>(s.size());
                    }),
                    "i@:i@");
    NSObject object(derived);
    EXPECT_EQ(ask(object, "greet"), "derived+base greet");
    // Number and text both have to arrive: 2 plus the 3 characters of "abc" is 5.
    EXPECT_EQ((send<int, int, const std::string&>(&object, "add:to:", 2, "abc")), 5);
}

TEST_F(ObjcRuntimeTest, UndeliverableMessagesGiveDefaultsInsteadOfCrashing) {
    NSObject object(derived);
    // A null receiver, an unknown selector and mismatched types all give the default value of the
    // result type: 0 for int, an empty text for std::string.
    EXPECT_EQ(send<int>(nullptr, "greet"), 0);
    EXPECT_EQ(send<int>(&object, "missing"), 0);
    EXPECT_EQ((send<int, int>(&object, "greet", 1)), 0);  // the implementation takes other types
    EXPECT_FALSE(object.respondsToSelector("missing"));
    EXPECT_EQ(sendSuper<std::string>(&object, NSObject::classObject(), "greet"), "");  // no superclass
}

TEST_F(ObjcRuntimeTest, AssociationsRetainTheirValuesAndClassOnesAreNotInherited) {
    // Only the address of the key counts, not its value; static storage keeps that address fixed
    // and unique.
    static const char key = 0;
    auto payload = std::make_shared<int>(7);
    {
        NSObject object(derived);
        object.setAssociatedValue(&key, payload, AssociationPolicy::retain);
        // One owner is `payload`, the other the object's table. Reading adds a third, replacing
        // the value with text takes one away, and the last set inside this block makes the object
        // an owner again before it is destroyed.
        EXPECT_EQ(payload.use_count(), 2);
        auto read = std::any_cast<std::shared_ptr<int>>(object.associatedValue(&key));
        EXPECT_EQ(*read, 7);
        object.setAssociatedValue(&key, std::string("text"), AssociationPolicy::retain);
        EXPECT_EQ(payload.use_count(), 2);  // `read` still holds it; the table let go
        read.reset();
        object.setAssociatedValue(&key, payload, AssociationPolicy::retain);
    }
    EXPECT_EQ(payload.use_count(), 1);  // released with the object

    base->setAssociatedValue(&key, 1, AssociationPolicy::retain);
    EXPECT_TRUE(base->associatedValue(&key).has_value());
    EXPECT_FALSE(derived->associatedValue(&key).has_value());
    // Storing an empty std::any removes the entry.
    base->setAssociatedValue(&key, std::any{}, AssociationPolicy::retain);
    EXPECT_FALSE(base->associatedValue(&key).has_value());
}

TEST_F(ObjcRuntimeTest, ResetRestoresPlatformClassesAndForgetsHostOnes) {
    static const char key = 0;
    Class* root = NSObject::classObject();
    // Methods and values added to a platform class count as changes by the host and go with the
    // reset. What defineClass and addCategory put in below is part of the definition and stays.
    ASSERT_TRUE(root->addMethod("injected", answer("injected"), "@@:"));
    root->setAssociatedValue(&key, 1, AssociationPolicy::retain);
    // A library's category becomes part of the class as defined and wins over its own method.
    Class* platformClass = Runtime::defineClass("TestKit.Widget", root, {{"greet", answer("defined"), "@@:"}});
    Runtime::addCategory(platformClass, {{"greet", answer("category"), "@@:"}, {"extra", answer("extra"), "@@:"}});
    NSObject widget(platformClass);
    EXPECT_EQ(ask(widget, "greet"), "category");
    relaunch();
    EXPECT_EQ(ask(widget, "greet"), "category");
    EXPECT_EQ(ask(widget, "extra"), "extra");
    EXPECT_FALSE(root->instancesRespondToSelector("injected"));
    EXPECT_FALSE(root->associatedValue(&key).has_value());
    EXPECT_EQ(Runtime::lookUpClass("Test.Derived"), nullptr);
    EXPECT_EQ(Runtime::lookUpClass("NSObject"), root);
    // The name is gone from the registry, but the class object and its link to the base still
    // work, so pointers held across a reset stay usable.
    NSObject stillValid(derived);  // class objects outlive the reset
    EXPECT_EQ(ask(stillValid, "greet"), "base greet");
}

TEST_F(ObjcRuntimeTest, ImplementationsRunWithoutTheRuntimeLockAndRaceSafelyWithExchanges) {
    // An implementation that changes the runtime would deadlock if the lock were held.
    base->addMethod("grow", imp<bool>([](id self) {
                        return self->objcClass()->addMethod("grown", imp<void>([](id) {}), "v@:");
                    }),
                    "c@:");
    NSObject object(derived);
    EXPECT_TRUE(send<bool>(&object, "grow"));

    base->addMethod("other", answer("other"), "@@:");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        auto greet = *base->instanceMethod("greet");
        auto other = *base->instanceMethod("other");
        while (!stop) exchangeImplementations(greet, other);
    });
    // Either text is right at any moment, since the other thread keeps swapping. What must not
    // come back is an empty or mixed text from a lookup in the middle of an exchange.
    for (int i = 0; i < 2000; ++i) {
        auto text = ask(object, "greet");
        ASSERT_TRUE(text == "base greet" || text == "other") << text;
    }
    // The swapper loops until it sees this flag, so it has to be set before the join.
    stop = true;
    swapper.join();
}
