// The product sphere. One source for both stages: the program puts "#version 330 core" and either
// "#define VERTEX" or "#define FRAGMENT" in front of it.

#ifdef VERTEX
out vec2 place;

// One triangle, twice the drawable's size, covers it whole; no vertex buffers are needed.
void sphereVertex() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    place = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}

void main() { sphereVertex(); }
#endif

#ifdef FRAGMENT
layout(std140) uniform SphereUniforms {
    vec2 size;
    float time;
    float rotation;
    float softness;
    float intensity;
    float noise;
    float colorsCount;
    vec4 colorBack;
    vec4 colors[5];
};
uniform sampler2D noiseTexture;

in vec2 place;
out vec4 colour;

// The grey ramp at t in 0…1, blended softly between its steps.
vec3 ramp(float t) {
    int count = int(clamp(colorsCount, 1.0, 5.0));
    float x = clamp(t, 0.0, 1.0) * float(count - 1);
    int low = int(floor(x));
    int high = min(low + 1, count - 1);
    float between = smoothstep(0.5 - softness, 0.5 + softness, fract(x));
    return mix(colors[low].rgb, colors[high].rgb, between);
}

void sphereFragment() {
    vec2 pixel = place * size;
    float radius = 0.5 * min(size.x, size.y);
    vec2 offset = (pixel - 0.5 * size) / radius;
    float distance2 = dot(offset, offset);

    // The light circles slowly around the view axis, starting from the rotation angle.
    float angle = radians(rotation) + time * 0.35;
    vec3 light = normalize(vec3(cos(angle), sin(angle), 0.9 + 0.25 * sin(time * 0.5)));
    vec3 normal = vec3(offset, sqrt(max(0.0, 1.0 - distance2)));
    float lit = dot(normal, light);
    float shade = smoothstep(-softness, 1.0, lit) * intensity;
    // A slow swell keeps the surface alive between the turns of the light.
    shade += 0.04 * sin(time * 0.8 + 3.0 * offset.x - 2.0 * offset.y);

    float grain = texture(noiseTexture, pixel / 128.0).r - 0.5;
    vec3 sphere = ramp(shade + grain * noise);

    float edge = 1.5 / radius;
    float inside = 1.0 - smoothstep(1.0 - edge, 1.0, sqrt(distance2));
    colour = vec4(mix(colorBack.rgb, sphere, inside), colorBack.a);
}

void main() { sphereFragment(); }
#endif
