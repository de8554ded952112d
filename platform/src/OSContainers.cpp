// Values and collections of the object library.
#include <libkern/c++/OSContainers.h>

#include <host/Objects.h>

#include <cstdlib>
#include <cstring>

OSDefineMetaClassAndStructors(OSString, OSObject)
OSDefineMetaClassAndStructors(OSNumber, OSObject)
OSDefineMetaClassAndStructors(OSBoolean, OSObject)
OSDefineMetaClassAndStructors(OSData, OSObject)
OSDefineMetaClassAndStructors(OSArray, OSObject)
OSDefineMetaClassAndStructors(OSDictionary, OSObject)
OSDefineMetaClassAndAbstractStructors(OSIterator, OSObject)

namespace {

// Finishes a factory: an object whose init failed is released.
template <class T>
T *initialised(T *object, bool ok)
{
    if (object && !ok) {
        object->release();
        return nullptr;
    }
    return object;
}

} // namespace

// ---- OSString

OSString *OSString::withCString(const char *text)
{
    OSString *string = new OSString;
    return initialised(string, string && string->initWithCString(text));
}

bool OSString::initWithCString(const char *text)
{
    if (!text || !OSObject::init())
        return false;
    length_ = static_cast<unsigned int>(std::strlen(text));
    string_ = static_cast<char *>(std::malloc(length_ + 1));
    if (!string_)
        return false;
    std::memcpy(string_, text, length_ + 1);
    return true;
}

const char *OSString::getCStringNoCopy() const
{
    return string_ ? string_ : "";
}

unsigned int OSString::getLength() const
{
    return length_;
}

bool OSString::isEqualTo(const char *text) const
{
    return text && std::strcmp(getCStringNoCopy(), text) == 0;
}

void OSString::free()
{
    std::free(string_);
    OSObject::free();
}

// ---- OSNumber

OSNumber *OSNumber::withNumber(unsigned long long value, unsigned int numberOfBits)
{
    OSNumber *number = new OSNumber;
    return initialised(number, number && number->init(value, numberOfBits));
}

bool OSNumber::init(unsigned long long value, unsigned int numberOfBits)
{
    if (numberOfBits == 0 || numberOfBits > 64 || !OSObject::init())
        return false;
    size_ = numberOfBits;
    value_ = numberOfBits == 64 ? value : value & ((1ULL << numberOfBits) - 1);
    return true;
}

void OSNumber::setValue(unsigned long long value)
{
    UInt64 kept = size_ == 64 ? value : value & ((1ULL << size_) - 1);
    __atomic_store_n(&value_, kept, __ATOMIC_RELAXED);
}

// ---- OSBoolean

OSBoolean *OSBoolean::withBoolean(bool value)
{
    static OSBoolean *shared[2];
    if (!shared[value]) {
        shared[value] = new OSBoolean;
        shared[value]->value_ = value;
    }
    return shared[value];
}

static OSBoolean *const sharedTrue = OSBoolean::withBoolean(true);
static OSBoolean *const sharedFalse = OSBoolean::withBoolean(false);
OSBoolean *const &kOSBooleanTrue = sharedTrue;
OSBoolean *const &kOSBooleanFalse = sharedFalse;

// ---- OSData

OSData *OSData::withBytes(const void *bytes, unsigned int length)
{
    OSData *data = new OSData;
    return initialised(data, data && data->initWithBytes(bytes, length));
}

bool OSData::initWithBytes(const void *bytes, unsigned int length)
{
    if (!OSObject::init())
        return false;
    bytes_ = std::malloc(length ? length : 1);
    if (!bytes_)
        return false;
    if (length)
        std::memcpy(bytes_, bytes, length);
    length_ = length;
    return true;
}

void OSData::free()
{
    std::free(bytes_);
    OSObject::free();
}

// ---- OSArray

OSArray *OSArray::withCapacity(unsigned int capacity)
{
    OSArray *array = new OSArray;
    return initialised(array, array && array->initWithCapacity(capacity));
}

bool OSArray::initWithCapacity(unsigned int capacity)
{
    return OSObject::init() && (capacity_ = capacity ? capacity : 1) &&
           (members_ = static_cast<const OSObject **>(std::calloc(capacity_, sizeof(*members_))));
}

OSObject *OSArray::getObject(unsigned int index) const
{
    return index < count_ ? const_cast<OSObject *>(members_[index]) : nullptr;
}

bool OSArray::setObject(const OSObject *object)
{
    if (!object)
        return false;
    if (count_ == capacity_) {
        auto *grown = static_cast<const OSObject **>(std::realloc(members_, 2 * capacity_ * sizeof(*members_)));
        if (!grown)
            return false;
        members_ = grown;
        capacity_ *= 2;
    }
    object->retain();
    members_[count_++] = object;
    return true;
}

void OSArray::free()
{
    for (unsigned int i = 0; i < count_; ++i)
        members_[i]->release();
    std::free(members_);
    OSObject::free();
}

// ---- OSDictionary

struct OSDictionary::Entry {
    char *key;
    const OSObject *value;
};

OSDictionary *OSDictionary::withCapacity(unsigned int capacity)
{
    OSDictionary *dictionary = new OSDictionary;
    return initialised(dictionary, dictionary && dictionary->initWithCapacity(capacity));
}

bool OSDictionary::initWithCapacity(unsigned int capacity)
{
    return OSObject::init() && (capacity_ = capacity ? capacity : 1) &&
           (entries_ = static_cast<Entry *>(std::calloc(capacity_, sizeof(Entry))));
}

int OSDictionary::indexOf(const char *key) const
{
    for (unsigned int i = 0; key && i < count_; ++i)
        if (std::strcmp(entries_[i].key, key) == 0)
            return static_cast<int>(i);
    return -1;
}

OSObject *OSDictionary::getObject(const char *key) const
{
    int index = indexOf(key);
    return index < 0 ? nullptr : const_cast<OSObject *>(entries_[index].value);
}

bool OSDictionary::setObject(const char *key, const OSObject *object)
{
    if (!key || !object)
        return false;
    object->retain();
    int index = indexOf(key);
    if (index >= 0) {
        entries_[index].value->release();
        entries_[index].value = object;
        return true;
    }
    if (count_ == capacity_) {
        auto *grown = static_cast<Entry *>(std::realloc(entries_, 2 * capacity_ * sizeof(Entry)));
        if (!grown) {
            object->release();
            return false;
        }
        entries_ = grown;
        capacity_ *= 2;
    }
    entries_[count_++] = {strdup(key), object};
    return true;
}

void OSDictionary::removeObject(const char *key)
{
    int index = indexOf(key);
    if (index < 0)
        return;
    std::free(entries_[index].key);
    entries_[index].value->release();
    std::memmove(&entries_[index], &entries_[index + 1], (count_ - index - 1) * sizeof(Entry));
    --count_;
}

struct HostDictionaryAccess {
    static std::vector<std::pair<const char *, OSObject *>> entries(const OSDictionary *dictionary)
    {
        std::vector<std::pair<const char *, OSObject *>> result;
        for (unsigned int i = 0; i < dictionary->count_; ++i)
            result.emplace_back(dictionary->entries_[i].key, const_cast<OSObject *>(dictionary->entries_[i].value));
        return result;
    }
};

std::vector<std::pair<const char *, OSObject *>> host::entriesOf(const OSDictionary *dictionary)
{
    return HostDictionaryAccess::entries(dictionary);
}

void OSDictionary::free()
{
    for (unsigned int i = 0; i < count_; ++i) {
        std::free(entries_[i].key);
        entries_[i].value->release();
    }
    std::free(entries_);
    OSObject::free();
}
