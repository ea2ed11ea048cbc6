// lumenwick_preview_scene: the game's frame for scripts/preview.sh. Draws the preview's small
// world (scene.h) through one moment's WorldViewProj into a window of an X server, with a
// real depth buffer, for N frames; the vkBasalt layer, loaded by the Vulkan loader into this
// process, captures that depth buffer and runs the author's effects on every present. After
// the last frame it writes the window's pixels and the depth the scene wrote.
//   lumenwick_preview_scene --size WxH --frames N --color OUT.ppm --depth OUT.pgm
//                           [--camera MOMENT.fxh | --depth-in IN.pgm | --flat]
// --camera: the moment's "#define LUMENWICK_INIT_WorldViewProjN float4(...)" lines (without:
// nothing in view, all sky). --depth-in: a 16-bit PGM of the window's size drawn into the
// depth buffer instead of the scene. --flat: the scene's colour with depth 0 everywhere, as a
// host without depth gives. The depth written (OUT.pgm, 16 bits) is the buffer's 0..1 scaled to 0..65535.
// Exit 1 with a message when Vulkan or the X server fails, 2 for a bad argument.
#include "scene.h"

#include <vulkan/vulkan.h>
#include <xcb/xcb.h>
// After xcb.h, whose types it takes.
#include <vulkan/vulkan_xcb.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene_frag.h"
#include "scene_vert.h"

// The host's timer, frame time and the like come from the clock vkBasalt reads
// (std::chrono::system_clock::now, which this executable exports in place of the C++
// library's): each frame advances it by exactly 1/60 s, so that a run draws the same
// frames every time, however long lavapipe takes for one.
namespace {
// The clock below returns this value as it is. It stands still within a frame and moves on in
// main's loop alone, so two reads during one frame agree.
std::int64_t simulatedNanoseconds = 1'700'000'000'000'000'000;
}
// The asm label gives this function the mangled symbol of the library's clock. It sits on a
// separate declaration because GCC takes no such label on a definition. In libstdc++ the returned
// time_point wraps one 64-bit nanosecond count, so a plain integer can take its place.
extern "C" std::int64_t lumenwickSimulatedClockNow() __asm__("_ZNSt6chrono3_V212system_clock3nowEv");
extern "C" std::int64_t lumenwickSimulatedClockNow() { return simulatedNanoseconds; }

// Textures: vkBasalt opens an effect's texture with fopen below the texture folder, and when
// it cannot read one it goes on with sizes it never set and fails somewhere later, mostly
// without a word. This executable's fopen (exported in place of the C library's) stops the
// run at the open instead, with one line naming the texture: one not there, or a DDS file,
// which vkBasalt's image reader cannot read. LUMENWICK_PREVIEW_TEXTURES names the folder.
namespace {
FILE* openFile(const char* path, const char* mode, const char* realName) {
    using Fopen = FILE* (*)(const char*, const char*);
    // RTLD_NEXT looks past this executable for the next definition of the symbol. A plain fopen
    // here would come back into this function and recurse without end.
    static Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, realName));
    const char* textures = std::getenv("LUMENWICK_PREVIEW_TEXTURES");
    const std::size_t length = textures ? std::strlen(textures) : 0;
    // The path must go on with a slash after the folder: /t/tex takes in /t/tex/a.png but not
    // /t/textures/a.png. The variable therefore holds the folder without a trailing slash. Unset
    // or empty, it makes no path count as a texture.
    const bool texture = length > 0 && path && std::strncmp(path, textures, length) == 0 && path[length] == '/';
    if (texture) {
        const std::size_t n = std::strlen(path);
        // The length test keeps path + n - 4 inside the string. The comparison ignores case, so
        // .DDS is stopped too, before the file is opened.
        if (n > 4 && strcasecmp(path + n - 4, ".dds") == 0) {
            std::fprintf(stderr, "lumenwick_preview_scene: texture is DDS: %s\n", path);
            // Leaves at once from inside the library that made the call, with a status apart from
            // the 1 of fail and the 2 of usage.
            std::_Exit(3);
        }
    }
    FILE* f = real(path, mode);
    if (!f && texture) {
        std::fprintf(stderr, "lumenwick_preview_scene: texture not found: %s\n", path);
        std::_Exit(3);
    }
    return f;
}
}  // namespace
extern "C" FILE* fopen(const char* path, const char* mode) { return openFile(path, mode, "fopen"); }
extern "C" FILE* fopen64(const char* path, const char* mode) { return openFile(path, mode, "fopen64"); }

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lumenwick_preview_scene: %s\n", what.c_str());
    std::exit(1);
}
[[noreturn]] void usage(const std::string& what) {
    std::fprintf(stderr, "lumenwick_preview_scene: %s\n", what.c_str());
    std::exit(2);
}
// Anything but VK_SUCCESS ends the run, including positive codes such as VK_SUBOPTIMAL_KHR from
// acquiring or presenting. No swapchain is rebuilt, so the window has to keep the size it was
// created with.
void check(VkResult result, const char* call) {
    if (result != VK_SUCCESS) fail(std::string(call) + " failed (VkResult " + std::to_string(result) + ")");
}

struct Options {
    std::uint32_t width = 480, height = 270, frames = 1;
    std::string camera, depthIn, colorOut, depthOut;
    bool flat = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves the loop's own i on, so that the value is not read as a flag next. It is taken as
        // it stands: in "--camera --flat", --flat becomes the file name.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " takes a value");
            return argv[++i];
        };
        if (a == "--size") {
            unsigned w = 0, h = 0;
            char tail = 0;
            std::string v = value();
            // The trailing %c catches leftovers: 480x270 converts two fields and passes, 480x270p
            // converts three and is refused. The limit of 8192 also turns away -1, which %u wraps
            // to a huge number, and keeps both sizes within the 16 bits of the X calls.
            if (std::sscanf(v.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192)
                usage("--size takes WxH, got '" + v + "'");
            o.width = w, o.height = h;
        } else if (a == "--frames") {
            std::string v = value();
            char* end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > 100000) usage("--frames takes a count from 1, got '" + v + "'");
            o.frames = std::uint32_t(n);
        } else if (a == "--camera") {
            o.camera = value();
        } else if (a == "--depth-in") {
            o.depthIn = value();
        } else if (a == "--color") {
            o.colorOut = value();
        } else if (a == "--depth") {
            o.depthOut = value();
        } else if (a == "--flat") {
            o.flat = true;
        } else {
            usage("unknown argument '" + a + "'");
        }
    }
    if (o.colorOut.empty() || o.depthOut.empty()) usage("--color and --depth are required");
    return o;
}

// The moment's WorldViewProj, row by row; all zero where the moment has none (the camera
// not arrived yet), which draws nothing.
std::array<float, 16> readWorldViewProj(const std::string& path) {
    std::array<float, 16> m{};
    if (path.empty()) return m;
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        // A line counts only if sscanf fills all five fields, the row number and four floats;
        // other lines are passed over. The second value of row 2 lands in m[4 * 2 + 1], which is
        // m[9]. A later line for the same row replaces the earlier one.
        int row = -1;
        float v[4];
        // The simulator writes "(0.0 / 0.0)" for a NaN: such a row stays zero.
        if (std::sscanf(line.c_str(), "#define LUMENWICK_INIT_WorldViewProj%d float4(%f, %f, %f, %f)", &row, &v[0], &v[1],
                        &v[2], &v[3]) == 5 &&
            row >= 0 && row < 4)
            for (int k = 0; k < 4; ++k) m[4 * row + k] = std::isfinite(v[k]) ? v[k] : 0.0f;
    }
    return m;
}

// Returns width * height samples in file order or ends the run. The size must match the window's,
// because the samples are later copied one to one into the depth image. A # comment before one of
// the header's numbers is refused, as the extraction fails on it.
std::vector<std::uint16_t> readPgm16(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one white-space byte separates header and samples. Another >> here would also
    // swallow sample bytes that happen to look like white space.
    in.get();
    if (!in || magic != "P5" || w != width || h != height || max != 65535)
        fail(path + ": expected a 16-bit PGM of " + std::to_string(width) + "x" + std::to_string(height));
    std::vector<std::uint16_t> out(std::size_t(w) * h);
    for (auto& v : out) {
        unsigned char b[2];
        if (!in.read(reinterpret_cast<char*>(b), 2)) fail(path + ": cut short");
        // PGM stores the high byte first, so 0x12 0x34 becomes 0x1234, or 4660, whatever the
        // machine's byte order. Unsigned bytes keep values from 0x80 up from turning negative.
        v = std::uint16_t(b[0] << 8 | b[1]);
    }
    return out;
}

// Holds the handles that resource creation needs, with helpers that create, check and return. main
// must have queried memory and created device before the first allocate. Nothing here frees what
// it makes; the resources live until the process ends.
struct Vulkan {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkPhysicalDeviceMemoryProperties memory{};

    // Bit i of bits says whether memory type i suits the resource, and the type's flags must
    // contain all of want; extra flags do not matter. With bits 0b0110, type 0 is skipped and type
    // 1 tried first. The first match wins.
    std::uint32_t memoryType(std::uint32_t bits, VkMemoryPropertyFlags want) const {
        for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & want) == want) return i;
        fail("no suitable memory type");
    }
    VkDeviceMemory allocate(VkMemoryRequirements need, VkMemoryPropertyFlags want) const {
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        info.allocationSize = need.size;
        info.memoryTypeIndex = memoryType(need.memoryTypeBits, want);
        VkDeviceMemory m;
        check(vkAllocateMemory(device, &info, nullptr, &m), "vkAllocateMemory");
        return m;
    }
    // Creates a buffer with memory of its own, bound and left mapped. The memory is coherent, so
    // main can write vertices and depth and read the result through plain pointers, without flush
    // or invalidate calls. The buffer is created first, as only then can its memory requirements
    // be asked for.
    VkBuffer buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkDeviceMemory& memoryOut, void** mapped) const {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = usage;
        VkBuffer b;
        check(vkCreateBuffer(device, &info, nullptr, &b), "vkCreateBuffer");
        VkMemoryRequirements need;
        vkGetBufferMemoryRequirements(device, b, &need);
        memoryOut = allocate(need, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        check(vkBindBufferMemory(device, b, memoryOut, 0), "vkBindBufferMemory");
        check(vkMapMemory(device, memoryOut, 0, size, 0, mapped), "vkMapMemory");
        return b;
    }
    VkShaderModule shader(const std::uint32_t* code, std::size_t bytes) const {
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = bytes;
        info.pCode = code;
        VkShaderModule m;
        check(vkCreateShaderModule(device, &info, nullptr, &m), "vkCreateShaderModule");
        return m;
    }
};

// Moves the first mip level and layer of an image between layouts. The stage masks cover all
// commands, so callers name only the accesses: what is recorded before the barrier finishes before
// what is recorded after it starts.
void barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
             VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.oldLayout = from;
    b.newLayout = to;
    b.srcAccessMask = srcAccess;
    b.dstAccessMask = dstAccess;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const std::array<float, 16> worldViewProj = readWorldViewProj(options.camera);
    // Empty means that no depth file was given, and main tests it that way throughout. A file that
    // was read is never empty, since parse allows no size below 1x1.
    std::vector<std::uint16_t> depthIn;
    if (!options.depthIn.empty()) depthIn = readPgm16(options.depthIn, options.width, options.height);
    const std::uint32_t width = options.width, height = options.height;

    // The window, on the X server the caller's DISPLAY names.
    int screenNumber = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for; a null test would miss it.
    if (xcb_connection_has_error(x)) fail("cannot connect to the X server");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;
    xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(x, window);
    // The reply itself is thrown away. Waiting for it flushes the requests above and returns once
    // the server has handled them, so the window exists before Vulkan builds a surface on it.
    free(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));

    Vulkan vk;
    {
        const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XCB_SURFACE_EXTENSION_NAME};
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "lumenwick_preview_scene";
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        info.pApplicationInfo = &app;
        info.enabledExtensionCount = 2;
        info.ppEnabledExtensionNames = extensions;
        check(vkCreateInstance(&info, nullptr, &vk.instance), "vkCreateInstance");
    }
    VkSurfaceKHR surface;
    {
        VkXcbSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
        info.connection = x;
        info.window = window;
        check(vkCreateXcbSurfaceKHR(vk.instance, &info, nullptr, &surface), "vkCreateXcbSurfaceKHR");
    }
    {
        std::uint32_t count = 0;
        vkEnumeratePhysicalDevices(vk.instance, &count, nullptr);
        if (count == 0) fail("no Vulkan device");
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(vk.instance, &count, devices.data());
        vk.physical = devices[0];
        vkGetPhysicalDeviceMemoryProperties(vk.physical, &vk.memory);
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &families, props.data());
        // One queue does all the work, so its family must both draw and present to this surface,
        // which is why the surface is created before the device. The first family that does both
        // is taken; one with graphics alone is passed over.
        bool found = false;
        for (std::uint32_t i = 0; i < families && !found; ++i) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(vk.physical, i, surface, &present);
            if ((props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) vk.family = i, found = true;
        }
        if (!found) fail("no queue that draws and presents");
        const float priority = 1;
        VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queue.queueFamilyIndex = vk.family;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queue;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = extensions;
        check(vkCreateDevice(vk.physical, &info, nullptr, &vk.device), "vkCreateDevice");
        vkGetDeviceQueue(vk.device, vk.family, 0, &vk.queue);
    }
    VkDevice device = vk.device;

    // The depth buffer first, the swapchain after it: the layer takes the depth image it
    // has seen when it sets up its effects for the swapchain.
    const VkFormat depthFormat = VK_FORMAT_D32_SFLOAT;
    VkImage depthImage;
    VkImageView depthView;
    {
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = depthFormat;
        info.extent = {width, height, 1};
        info.mipLevels = info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Besides being the attachment, the image is the source of the read-back after the last
        // frame and the target for a given depth file. Usage is fixed at creation, so both are
        // declared even without a file.
        info.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                     VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        check(vkCreateImage(device, &info, nullptr, &depthImage), "vkCreateImage");
        VkMemoryRequirements need;
        vkGetImageMemoryRequirements(device, depthImage, &need);
        check(vkBindImageMemory(device, depthImage, vk.allocate(need, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0),
              "vkBindImageMemory");
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = depthImage;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = depthFormat;
        view.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        check(vkCreateImageView(device, &view, nullptr, &depthView), "vkCreateImageView");
    }

    // An 8-bit swap chain, as the host's BUFFER_COLOR_BIT_DEPTH 8 describes.
    VkSwapchainKHR swapchain;
    VkFormat colorFormat = VK_FORMAT_B8G8R8A8_UNORM;
    std::vector<VkImage> images;
    {
        std::uint32_t count = 0;
        vkGetPhysicalDeviceSurfaceFormatsKHR(vk.physical, surface, &count, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(count);
        vkGetPhysicalDeviceSurfaceFormatsKHR(vk.physical, surface, &count, formats.data());
        bool have = false;
        for (auto& f : formats) have = have || f.format == colorFormat;
        if (!have) fail("the surface offers no B8G8R8A8_UNORM format");
        VkSurfaceCapabilitiesKHR caps;
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk.physical, surface, &caps);
        std::uint32_t modes = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(vk.physical, surface, &modes, nullptr);
        std::vector<VkPresentModeKHR> presentModes(modes);
        vkGetPhysicalDeviceSurfacePresentModesKHR(vk.physical, surface, &modes, presentModes.data());
        // Immediate presents in the call itself, on our connection: the window's pixels read
        // back after the last present are that frame's.
        VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
        for (auto m : presentModes)
            if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) mode = m;
        VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        info.surface = surface;
        // The driver may create more images than this minimum, so the number actually made is
        // queried afterwards and sizes the views and framebuffers.
        info.minImageCount = std::max(caps.minImageCount, 2u);
        info.imageFormat = colorFormat;
        info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        info.imageExtent = {width, height};
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
        info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        info.presentMode = mode;
        info.clipped = VK_FALSE;
        check(vkCreateSwapchainKHR(device, &info, nullptr, &swapchain), "vkCreateSwapchainKHR");
        vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
        images.resize(count);
        vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
    }

    VkRenderPass renderPass;
    {
        // Attachment 0 is the swapchain image and 1 the depth. The references, the framebuffers
        // and the clear values use the same numbering and have to change with it.
        VkAttachmentDescription attachments[2] = {};
        attachments[0].format = colorFormat;
        attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
        attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // UNDEFINED lets the driver drop what the image held, which costs nothing as the load
        // clears it. The pass ends in the present layout, so the colour image needs no barrier of
        // its own before the present.
        attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        // The copy also hands the depth the STORE operation: it has to outlive the pass, for the
        // layer's effects and for the final read-back.
        attachments[1] = attachments[0];
        attachments[1].format = depthFormat;
        // With a depth of the author's, that depth is already in the buffer.
        attachments[1].loadOp = depthIn.empty() ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        // Loading needs the real layout, since coming from UNDEFINED may throw the contents away.
        // The barrier after the upload in the frame loop leaves the image in exactly this one.
        attachments[1].initialLayout =
            depthIn.empty() ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &color;
        subpass.pDepthStencilAttachment = &depth;
        VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
        info.attachmentCount = 2;
        info.pAttachments = attachments;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        check(vkCreateRenderPass(device, &info, nullptr, &renderPass), "vkCreateRenderPass");
    }
    std::vector<VkImageView> views(images.size());
    std::vector<VkFramebuffer> framebuffers(images.size());
    // Each swapchain image gets its own framebuffer, but all share the one depth view. That works
    // because the frame loop waits for a frame to finish before it records the next, so two frames
    // never write the depth at once.
    for (std::size_t i = 0; i < images.size(); ++i) {
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = images[i];
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = colorFormat;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        check(vkCreateImageView(device, &view, nullptr, &views[i]), "vkCreateImageView");
        VkImageView attachments[2] = {views[i], depthView};
        VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        info.renderPass = renderPass;
        info.attachmentCount = 2;
        info.pAttachments = attachments;
        info.width = width;
        info.height = height;
        info.layers = 1;
        check(vkCreateFramebuffer(device, &info, nullptr, &framebuffers[i]), "vkCreateFramebuffer");
    }

    VkPipelineLayout layout;
    VkPipeline pipeline;
    {
        // The matrix travels as a push constant: 16 floats are 64 bytes, within the 128 that
        // Vulkan guarantees, so neither a buffer nor a descriptor set is needed.
        VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 16};
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &range;
        check(vkCreatePipelineLayout(device, &info, nullptr, &layout), "vkCreatePipelineLayout");
        VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                     {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vk.shader(sceneVert, sizeof sceneVert);
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = vk.shader(sceneFrag, sizeof sceneFrag);
        stages[1].pName = "main";
        VkVertexInputBindingDescription binding{0, sizeof(float) * 4, VK_VERTEX_INPUT_RATE_VERTEX};
        VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
        VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = 1;
        input.pVertexAttributeDescriptions = &attribute;
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkViewport viewport{0, 0, float(width), float(height), 0, 1};
        VkRect2D scissor{{0, 0}, {width, height}};
        VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewportState.viewportCount = viewportState.scissorCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.pScissors = &scissor;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;  // the ground seen from below too, when the walk goes under it
        raster.lineWidth = 1;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        // Only strictly nearer fragments win: against the cleared depth of 1.0, a fragment at
        // exactly 1.0 fails and leaves the sky. The writes are what give the layer and the
        // read-back the scene's depth.
        depth.depthTestEnable = depth.depthWriteEnable = VK_TRUE;
        depth.depthCompareOp = VK_COMPARE_OP_LESS;
        VkPipelineColorBlendAttachmentState blendAttachment{};
        // One bit each for red, green, blue and alpha. The zero left by the initializer would mask
        // all four and draw no colour.
        blendAttachment.colorWriteMask = 0xf;
        VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;
        VkGraphicsPipelineCreateInfo pipe{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        pipe.stageCount = 2;
        pipe.pStages = stages;
        pipe.pVertexInputState = &input;
        pipe.pInputAssemblyState = &assembly;
        pipe.pViewportState = &viewportState;
        pipe.pRasterizationState = &raster;
        pipe.pMultisampleState = &multisample;
        pipe.pDepthStencilState = &depth;
        pipe.pColorBlendState = &blend;
        pipe.layout = layout;
        pipe.renderPass = renderPass;
        check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipe, nullptr, &pipeline), "vkCreateGraphicsPipelines");
    }

    const std::vector<float> triangles = preview::sceneTriangles();
    VkDeviceMemory vertexMemory, depthMemory, depthInMemory = VK_NULL_HANDLE;
    void *vertexMapped, *depthMapped, *depthInMapped = nullptr;
    VkBuffer vertices = vk.buffer(triangles.size() * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertexMemory,
                                  &vertexMapped);
    std::memcpy(vertexMapped, triangles.data(), triangles.size() * sizeof(float));
    const VkDeviceSize depthBytes = VkDeviceSize(width) * height * sizeof(float);
    VkBuffer depthOut = vk.buffer(depthBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, depthMemory, &depthMapped);
    VkBuffer depthSource = VK_NULL_HANDLE;
    if (!depthIn.empty()) {
        depthSource = vk.buffer(depthBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, depthInMemory, &depthInMapped);
        float* d = static_cast<float*>(depthInMapped);
        // 65535 becomes 1.0, the far end, and 32768 about 0.50001. The output multiplies by the
        // same 65535, so unless --flat clears the depth each sample comes out with its old number.
        for (std::size_t i = 0; i < depthIn.size(); ++i) d[i] = float(depthIn[i]) / 65535.0f;
    }

    VkCommandPool pool;
    {
        VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // Lets the single command buffer be reset by itself; without this flag,
        // vkResetCommandBuffer in the loop is not allowed.
        info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        info.queueFamilyIndex = vk.family;
        check(vkCreateCommandPool(device, &info, nullptr, &pool), "vkCreateCommandPool");
    }
    VkCommandBuffer cmd;
    {
        VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        info.commandPool = pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        check(vkAllocateCommandBuffers(device, &info, &cmd), "vkAllocateCommandBuffers");
    }
    // acquired is signalled when the swapchain image is free, drawn when the frame's commands have
    // run, so that presenting waits for them. done tells the CPU the same. One set is enough, as
    // one frame is in progress at a time.
    VkSemaphore acquired, drawn;
    VkFence done;
    {
        VkSemaphoreCreateInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        check(vkCreateSemaphore(device, &s, nullptr, &acquired), "vkCreateSemaphore");
        check(vkCreateSemaphore(device, &s, nullptr, &drawn), "vkCreateSemaphore");
        VkFenceCreateInfo f{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        check(vkCreateFence(device, &f, nullptr, &done), "vkCreateFence");
    }

    // A given depth file replaces the scene altogether: nothing is drawn and the colour is the sky
    // alone. The pass still runs, for its clear and its layout change.
    const bool drawScene = depthIn.empty();
    // Each turn advances the clock, acquires an image, records, submits, presents and waits until
    // the queue is idle. The clock moves first because the effects run during the present and must
    // see the new time: the first frame gets the start value plus 16,666,667 ns.
    for (std::uint32_t frame = 0; frame < options.frames; ++frame) {
        simulatedNanoseconds += 16'666'667;  // 60 frames a second
        std::uint32_t index = 0;
        // index names the image handed out, in no promised order, so the framebuffer is picked by
        // it and not by the frame number.
        check(vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index),
              "vkAcquireNextImageKHR");
        check(vkResetCommandBuffer(cmd, 0), "vkResetCommandBuffer");
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        check(vkBeginCommandBuffer(cmd, &begin), "vkBeginCommandBuffer");
        // The file's depth is copied in anew for each frame, so that a change such as the clear
        // for --flat does not carry over. Starting from UNDEFINED is allowed because the copy
        // covers the whole image.
        if (!depthIn.empty()) {
            barrier(cmd, depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
            region.imageExtent = {width, height, 1};
            vkCmdCopyBufferToImage(cmd, depthSource, depthImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            barrier(cmd, depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
        }
        VkClearValue clears[2];
        clears[0].color = {{0.53f, 0.70f, 0.88f, 1.0f}};  // the sky, beyond the far plane
        // 1.0 is the farthest depth, so what the scene leaves uncovered reads as far away. With a
        // depth file the pass loads instead and ignores this value.
        clears[1].depthStencil = {1.0f, 0};
        VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        pass.renderPass = renderPass;
        pass.framebuffer = framebuffers[index];
        pass.renderArea = {{0, 0}, {width, height}};
        pass.clearValueCount = 2;
        pass.pClearValues = clears;
        vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
        if (drawScene) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 16, worldViewProj.data());
            VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(cmd, 0, 1, &vertices, &offset);
            // Four floats make a vertex, so 36 floats would be 9 vertices, or 3 triangles.
            vkCmdDraw(cmd, std::uint32_t(triangles.size() / 4), 1, 0, 0);
        }
        // The clear has to come after the draw. If the depth started at 0, the LESS test would
        // reject each fragment, as no depth lies below 0, and the scene's colour would be missing
        // too.
        if (options.flat) {
            // The scene's colour over no depth, as a host gives without a depth buffer (0 everywhere).
            VkClearAttachment clear{VK_IMAGE_ASPECT_DEPTH_BIT, 0, {}};
            clear.clearValue.depthStencil = {0.0f, 0};
            VkClearRect rect{{{0, 0}, {width, height}}, 0, 1};
            vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
        }
        vkCmdEndRenderPass(cmd);
        // Only the last frame's depth is copied out, as the pass left it and ahead of the present.
        // With --frames 1 the first frame is also the last.
        if (frame + 1 == options.frames) {
            barrier(cmd, depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                    VK_ACCESS_TRANSFER_READ_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
            region.imageExtent = {width, height, 1};
            vkCmdCopyImageToBuffer(cmd, depthImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, depthOut, 1, &region);
            // The present still follows, so the image goes back to the attachment layout and the
            // layer finds it as after the other frames.
            barrier(cmd, depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
        }
        check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer");
        VkPipelineStageFlags wait = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &drawn;
        check(vkQueueSubmit(vk.queue, 1, &submit, done), "vkQueueSubmit");
        VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &drawn;
        present.swapchainCount = 1;
        present.pSwapchains = &swapchain;
        present.pImageIndices = &index;
        check(vkQueuePresentKHR(vk.queue, &present), "vkQueuePresentKHR");
        // The fence covers the submission, and the queue wait below covers what else went onto
        // this queue. After both, the next turn can use the command buffer, the semaphores and the
        // depth image again.
        check(vkWaitForFences(device, 1, &done, VK_TRUE, UINT64_MAX), "vkWaitForFences");
        check(vkResetFences(device, 1, &done), "vkResetFences");
        check(vkQueueWaitIdle(vk.queue), "vkQueueWaitIdle");
    }
    check(vkDeviceWaitIdle(device), "vkDeviceWaitIdle");

    // The window as the last present left it: the request goes on the connection the
    // presents went on, after them.
    xcb_get_image_reply_t* shot = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(width), std::uint16_t(height), ~0u),
        nullptr);
    // X refuses the request, and the reply is null, when the window is not mapped or reaches past
    // the edge of the screen, for example with a --size larger than the screen.
    if (!shot) fail("the window's pixels could not be read back");
    const std::uint8_t* pixels = xcb_get_image_data(shot);
    const int bytes = xcb_get_image_data_length(shot);
    // A depth of 24 does not say how wide a pixel is stored, so the length is tested too: 480x270
    // needs 480 * 270 * 4 = 518,400 bytes. This also keeps the loop below inside the reply.
    if (shot->depth != 24 || std::uint64_t(bytes) < std::uint64_t(width) * height * 4)
        fail("the window's pixels are not 32-bit BGRX");
    {
        std::ofstream out(options.colorOut, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            // The reply's bytes are blue, green, red and one unused, while PPM wants red first, so
            // the first and third change places and the fourth is dropped. Pixel 2 starts at byte
            // 8 and has its red in byte 10.
            const char rgb[3] = {char(pixels[4 * i + 2]), char(pixels[4 * i + 1]), char(pixels[4 * i])};
            out.write(rgb, 3);
        }
        if (!out) fail("cannot write " + options.colorOut);
    }
    free(shot);
    {
        // The enclosing block closes the stream at its end. _Exit below runs no destructors, so a
        // stream still open in main would lose its buffered bytes.
        std::ofstream out(options.depthOut, std::ios::binary);
        out << "P5\n" << width << " " << height << "\n65535\n";
        const float* d = static_cast<const float*>(depthMapped);
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            // Values outside 0..1 are pulled to the nearer end. fmax returns its other argument
            // for a NaN, so a NaN is written as 0.
            const float clamped = std::fmin(std::fmax(d[i], 0.0f), 1.0f);
            const unsigned v = unsigned(std::lround(clamped * 65535.0f));
            // High byte first, as readPgm16 expects, so the output can be given back through
            // --depth-in. A depth of 0.5 scales to 32767.5, rounds to 32768 and is written as 0x80
            // 0x00.
            const char be[2] = {char(v >> 8), char(v & 0xff)};
            out.write(be, 2);
        }
        if (!out) fail("cannot write " + options.depthOut);
    }
    // The process ends here; the driver and the layer are not torn down one by one.
    std::fflush(nullptr);
    std::_Exit(0);
}
