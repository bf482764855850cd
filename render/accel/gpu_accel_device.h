// The acceleration-structure maintenance's device over the GPU layer: BLASes and TLASes become the
// device's acceleration structures, and builds are recorded into one encoder per label until its
// submit.
#pragma once

#include <map>
#include <mutex>

#include "render/accel/accel_device.h"
#include "render/gpu/gpu.h"

namespace zerel::render {

class GpuAccelDevice final : public AccelDevice {
public:
    explicit GpuAccelDevice(gpu::Device& device);
    ~GpuAccelDevice() override;

    const AccelLimits& limits() const override { return limits_; }
    void upload_positions(const std::string& label, const std::vector<Vec3>& positions) override;
    BlasRef build_blas(const std::string& label, const std::vector<BlasGeometry>& geometries) override;
    BlasRef build_box_blas(const std::string& label) override;
    std::unique_ptr<Tlas> create_tlas(const std::string& label, uint32_t capacity) override;
    void build_tlas(Tlas& tlas, const std::string& encoder) override;
    void submit(const std::string& encoder) override;

    // The builds recorded under `label` (after any pending BLAS builds), for a caller that submits
    // them with its own work.
    std::vector<gpu::CommandBuffer> take_commands(const std::string& label);

    // The structure a TLAS made here is bound as; none for others.
    static gpu::AccelerationStructure handle_of(const Tlas& tlas);
    // The instance records of a TLAS build, one per slot (empty slots have no BLAS).
    static std::vector<gpu::cmd::AccelInstance> instance_records(const Tlas& tlas);

private:
    gpu::CommandEncoder& encoder(const std::string& label);

    gpu::Device& device_;
    AccelLimits limits_;
    // The frame worker and the level-of-detail thread build through one device.
    std::recursive_mutex mutex_;
    gpu::Buffer positions_;  // the latest upload; BLAS builds read it until the next one
    std::vector<gpu::Buffer> retired_positions_;
    std::map<std::string, gpu::CommandEncoder> encoders_;
};

}  // namespace zerel::render
