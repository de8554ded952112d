#pragma once
// One meta-class object per class: its name, its superclass and how to allocate it.
// The meta-classes form the run-time type information that OSDynamicCast uses and the
// catalogue from which a personality's IOClass string creates an object.
#include <libkern/OSTypes.h>

class OSObject;

class OSMetaClass {
public:
    typedef OSObject *(*AllocFunction)();

    OSMetaClass(const char *className, const OSMetaClass *superClass, unsigned int classSize,
                AllocFunction alloc);
    ~OSMetaClass();
    OSMetaClass(const OSMetaClass &) = delete;
    OSMetaClass &operator=(const OSMetaClass &) = delete;

    const char *getClassName() const { return className_; }
    const OSMetaClass *getSuperClass() const { return superClass_; }
    unsigned int getClassSize() const { return classSize_; }
    OSObject *alloc() const;

    static const OSMetaClass *getMetaClassWithName(const char *name);
    static OSObject *allocClassWithName(const char *name);
    // The object itself when it is of class `to` or derived from it, else null.
    static OSObject *checkMetaCast(const OSObject *object, const OSMetaClass *to);

private:
    const char *className_;
    const OSMetaClass *superClass_;
    unsigned int classSize_;
    AllocFunction alloc_;
};

template <class T>
inline T *OSMetaClassCast(const OSObject *object)
{
    return static_cast<T *>(OSMetaClass::checkMetaCast(object, &T::gMetaClass));
}

#define OSDynamicCast(type, inst) (OSMetaClassCast<type>(inst))

// Inside a class body: its meta-class, the meta-class accessor, and an operator new of the
// class's own that goes to OSObject's by class, so that the host can make one class's
// allocations fail.
#define OSDeclareCommonStructors(className)                                        \
public:                                                                            \
    static const OSMetaClass gMetaClass;                                           \
    const OSMetaClass *getMetaClass() const override;                              \
    static OSObject *MetaClassAlloc();                                             \
    static void *operator new(size_t size) { return OSObject::operator new(size, gMetaClass); } \
    static void operator delete(void *memory, size_t size) { OSObject::operator delete(memory, size); }

// The same with the default structors.
#define OSDeclareDefaultStructors(className)                                       \
    OSDeclareCommonStructors(className)                                            \
    className();                                                                   \
                                                                                   \
protected:                                                                         \
    ~className() override;                                                         \
                                                                                   \
private:

// The same for a class with pure virtual operations: its meta-class allocates nothing.
#define OSDeclareAbstractStructors(className)                                      \
    OSDeclareCommonStructors(className)                                            \
                                                                                   \
protected:                                                                         \
    className();                                                                   \
    ~className() override;                                                         \
                                                                                   \
private:

#define OSDefineMetaClassAndAbstractStructors(className, superClassName)           \
    const OSMetaClass className::gMetaClass(#className, &superClassName::gMetaClass, \
                                            sizeof(className), &className::MetaClassAlloc); \
    const OSMetaClass *className::getMetaClass() const { return &gMetaClass; }   \
    OSObject *className::MetaClassAlloc() { return nullptr; }                    \
    className::className() {}                                                      \
    className::~className() {}

// At file scope in the class's source: defines what OSDeclareDefaultStructors declared.
#define OSDefineMetaClassAndStructors(className, superClassName)                   \
    const OSMetaClass className::gMetaClass(#className, &superClassName::gMetaClass, \
                                            sizeof(className), &className::MetaClassAlloc); \
    const OSMetaClass *className::getMetaClass() const { return &gMetaClass; }   \
    OSObject *className::MetaClassAlloc() { return new className; }              \
    className::className() {}                                                      \
    className::~className() {}
