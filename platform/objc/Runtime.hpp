#pragma once
// The class registry. Platform classes are defined once for the process; host classes are
// allocated at run time under their module-qualified names. The test reset restores every
// platform class's methods as defined (with the categories libraries added), drops class-object
// associations, and forgets host classes (their objects stay valid: class objects are never freed).
#include <mutex>
#include <string>
#include <vector>

#include "platform/objc/Class.hpp"

namespace platform::objc {

class Runtime {
public:
    /// A class of the platform itself; the same object on every call with the name.
    static Class* defineClass(const std::string& name, Class* superclass, const std::vector<MethodDescription>& methods);
    /// A host class; none when the name is taken.
    static Class* allocateClass(const std::string& name, Class* superclass, const std::vector<MethodDescription>& methods = {});
    static Class* lookUpClass(const std::string& name);
    /// Methods a library adds to a class when it is loaded. They become part of the class as
    /// defined (a reset keeps them) and take the place of own methods of the same selector.
    static void addCategory(Class* cls, const std::vector<MethodDescription>& methods);

    /// Guards every method table.
    static std::mutex& lock();

private:
    friend struct RuntimeReset;
    static void resetForTesting();
};

}  // namespace platform::objc
