/*
 * Brings a driver module into matching from its property list. The XML is turned into libkern
 * objects, the bundle identifier and version are checked against the module's built-in record, and
 * the personalities are kept. Loading runs the start hook and then adds the personalities to the
 * catalogue; unloading terminates the matched services, withdraws the personalities and runs the
 * stop hook last. A constructor that fails throws, so a finished Module always holds one reference
 * to its personalities.
 */
#include <host/Module.h>
#include <host/Objects.h>
#include <host/Services.h>

#include <IOKit/IOService.h>
#include <libkern/c++/OSContainers.h>

#include <plist/plist.h>

#include <fstream>
#include <sstream>

namespace host {
namespace {

// Converts a node and everything below it. The caller owns the result; node types without a case
// here give null and are left out of their container.
OSObject *fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        OSDictionary *dictionary = OSDictionary::withCapacity(plist_dict_get_size(node));
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null key marks the end of the dictionary.
            if (!key)
                break;
            if (OSObject *object = fromNode(value)) {
                dictionary->setObject(key, object);
                // The dictionary holds its own reference, so the one from fromNode is dropped.
                object->release();
            }
            ::free(key);
        }
        ::free(iter);
        return dictionary;
    }
    case PLIST_ARRAY: {
        OSArray *array = OSArray::withCapacity(plist_array_get_size(node));
        // A skipped element leaves no hole: a string, a date and a string become an array of two.
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            if (OSObject *object = fromNode(plist_array_get_item(node, i))) {
                array->setObject(object);
                object->release();
            }
        return array;
    }
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        OSString *string = OSString::withCString(text ? text : "");
        ::free(text);
        return string;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return OSNumber::withNumber(value, 32);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value ? kOSBooleanTrue : kOSBooleanFalse;
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        OSData *data = OSData::withBytes(bytes, static_cast<unsigned int>(length));
        ::free(bytes);
        return data;
    }
    default:
        return nullptr;
    }
}

// Empty when the key is missing or not a string, which the constructor treats as missing.
std::string stringOf(OSDictionary *dictionary, const char *key)
{
    OSString *string = OSDynamicCast(OSString, dictionary->getObject(key));
    return string ? string->getCStringNoCopy() : "";
}

} // namespace

OSObject *objectFromPlistXml(const std::string &xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root)
        return nullptr;
    OSObject *object = fromNode(root);
    // The objects hold copies of the text and data, so the tree can go now.
    plist_free(root);
    return object;
}

Module::Module(const std::string &infoPlistPath, kmod_info_t &identity) : path_(infoPlistPath), identity_(identity)
{
    std::ifstream file(infoPlistPath);
    if (!file)
        throw ModuleError(infoPlistPath + ": cannot be read");
    std::stringstream xml;
    xml << file.rdbuf();
    OSObject *root = objectFromPlistXml(xml.str());
    OSDictionary *info = OSDynamicCast(OSDictionary, root);
    // Covers both XML that does not parse and a root of another type; only the second leaves an
    // object to release.
    if (!info) {
        if (root)
            root->release();
        throw ModuleError(infoPlistPath + ": not a property list dictionary");
    }
    bundleIdentifier_ = stringOf(info, "CFBundleIdentifier");
    bundleVersion_ = stringOf(info, "CFBundleVersion");
    personalities_ = OSDynamicCast(OSDictionary, info->getObject("IOKitPersonalities"));
    // Retained before info is released, as info may hold the only other reference.
    if (personalities_)
        personalities_->retain();
    info->release();
    if (bundleIdentifier_.empty() || bundleVersion_.empty() || !personalities_) {
        // The destructor does not run when a constructor throws, so the reference is dropped by
        // hand on this path and the next.
        if (personalities_)
            personalities_->release();
        throw ModuleError(infoPlistPath + ": CFBundleIdentifier, CFBundleVersion or IOKitPersonalities missing");
    }
    if (bundleIdentifier_ != identity.name || bundleVersion_ != identity.version) {
        personalities_->release();
        throw ModuleError(infoPlistPath + ": identity differs from the module's built-in record");
    }
}

Module::~Module()
{
    if (loaded_)
        unload();
    personalities_->release();
}

// Null when there is no such dictionary. The result is borrowed and lives no longer than the
// module's personalities.
OSDictionary *Module::personality(const std::string &name) const
{
    return OSDynamicCast(OSDictionary, personalities_->getObject(name.c_str()));
}

void Module::load()
{
    if (loaded_)
        return;
    // A failing hook throws before anything is added to the catalogue, and loaded_ stays false, so
    // the destructor does not unload.
    if (identity_.start && identity_.start(&identity_, nullptr) != KERN_SUCCESS)
        throw ModuleError(path_ + ": the module's start hook failed");
    // Adding a personality does not match existing nubs; only a later registerService looks at it.
    for (const auto &[name, value] : entriesOf(personalities_))
        if (OSDictionary *one = OSDynamicCast(OSDictionary, value))
            addPersonality(one);
    loaded_ = true;
}

void Module::unload()
{
    if (!loaded_)
        return;
    // All are retained first, because terminating one service also terminates its clients, which
    // may be further down this list.
    std::vector<IOService *> services = matchedServices();
    for (IOService *service : services)
        service->retain();
    for (IOService *service : services) {
        // A service already detached along with its provider has none left and is skipped.
        if (service->getProvider())
            terminate(service);
        service->release();
    }
    // Applies the same filter as load(), so each addition is matched by one removal.
    for (const auto &[name, value] : entriesOf(personalities_))
        if (OSDictionary *one = OSDynamicCast(OSDictionary, value))
            removePersonality(one);
    // Runs after the drivers are stopped and detached and the personalities are withdrawn.
    if (identity_.stop)
        identity_.stop(&identity_, nullptr);
    loaded_ = false;
}

} // namespace host
