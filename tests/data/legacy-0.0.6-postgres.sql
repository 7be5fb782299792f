SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

CREATE TABLE public.ape_share (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    platform_id text DEFAULT ''::text NOT NULL,
    ape_id text DEFAULT ''::text NOT NULL,
    person boolean DEFAULT false NOT NULL,
    face boolean DEFAULT false NOT NULL,
    motor_vehicle boolean DEFAULT false NOT NULL,
    non_motor_vehicle boolean DEFAULT false NOT NULL
);

COMMENT ON COLUMN public.ape_share.created_at IS '创建时间';

COMMENT ON COLUMN public.ape_share.updated_at IS '更新时间';

CREATE TABLE public.aps (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.aps.created_at IS '创建时间';

COMMENT ON COLUMN public.aps.updated_at IS '更新时间';

CREATE TABLE public.cascades (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    username text DEFAULT ''::text NOT NULL,
    password text DEFAULT ''::text NOT NULL,
    ip text DEFAULT ''::text NOT NULL,
    port bigint DEFAULT 0 NOT NULL,
    enabled boolean DEFAULT true NOT NULL,
    virtual_group_id bigint DEFAULT 0 NOT NULL,
    device_ids text[] DEFAULT '{}'::text[] NOT NULL
);

COMMENT ON COLUMN public.cascades.created_at IS '创建时间';

COMMENT ON COLUMN public.cascades.updated_at IS '更新时间';

COMMENT ON COLUMN public.cascades.device_ids IS '设备ID数组';

CREATE TABLE public.devices (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb NOT NULL,
    form_id text DEFAULT ''::text NOT NULL,
    max_count bigint NOT NULL
);

COMMENT ON COLUMN public.devices.created_at IS '创建时间';

COMMENT ON COLUMN public.devices.updated_at IS '更新时间';

COMMENT ON COLUMN public.devices.max_count IS '每天接收最大数量';

CREATE TABLE public.dict_datas (
    id text NOT NULL,
    label text DEFAULT ''::text NOT NULL,
    value text DEFAULT ''::text NOT NULL,
    sort bigint DEFAULT 0 NOT NULL,
    remark text DEFAULT ''::text NOT NULL,
    enabled boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone,
    updated_at timestamp with time zone,
    is_default boolean DEFAULT false NOT NULL,
    code text DEFAULT ''::text NOT NULL,
    flag text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.dict_datas.created_at IS '创建时间';

COMMENT ON COLUMN public.dict_datas.updated_at IS '更新时间';

CREATE TABLE public.dict_types (
    id text NOT NULL,
    code text,
    name text DEFAULT ''::text NOT NULL,
    created_at timestamp with time zone,
    updated_at timestamp with time zone,
    is_default boolean
);

COMMENT ON COLUMN public.dict_types.created_at IS '创建时间';

COMMENT ON COLUMN public.dict_types.updated_at IS '更新时间';

COMMENT ON COLUMN public.dict_types.is_default IS '系统默认, 不可修改';

CREATE TABLE public.disposition_notifications (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb,
    path text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.disposition_notifications.created_at IS '创建时间';

COMMENT ON COLUMN public.disposition_notifications.updated_at IS '更新时间';

CREATE TABLE public.dispositions (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    is_up boolean DEFAULT false NOT NULL,
    form_id text DEFAULT ''::text NOT NULL,
    result text DEFAULT ''::text NOT NULL,
    try_count bigint DEFAULT 0 NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb,
    path text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.dispositions.created_at IS '创建时间';

COMMENT ON COLUMN public.dispositions.updated_at IS '更新时间';

CREATE TABLE public.faces (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.faces.created_at IS '创建时间';

COMMENT ON COLUMN public.faces.updated_at IS '更新时间';

CREATE TABLE public.import_logs (
    id bigint NOT NULL,
    creator text DEFAULT ''::text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    type text DEFAULT ''::text NOT NULL,
    overview jsonb DEFAULT '{}'::jsonb NOT NULL,
    result jsonb DEFAULT '{}'::jsonb NOT NULL
);

COMMENT ON COLUMN public.import_logs.creator IS '导入人';

COMMENT ON COLUMN public.import_logs.created_at IS '创建时间';

COMMENT ON COLUMN public.import_logs.type IS '导入类型';

COMMENT ON COLUMN public.import_logs.overview IS '统计';

COMMENT ON COLUMN public.import_logs.result IS '每行结果';

CREATE SEQUENCE public.import_logs_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.import_logs_id_seq OWNED BY public.import_logs.id;

CREATE TABLE public.lanes (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    tollgate_id text DEFAULT ''::text NOT NULL,
    lane_no bigint DEFAULT 0 NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    direction text DEFAULT ''::text NOT NULL,
    "desc" text DEFAULT ''::text NOT NULL,
    max_speed bigint DEFAULT 0 NOT NULL,
    city_pass bigint DEFAULT 0 NOT NULL,
    ape_id text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.lanes.created_at IS '创建时间';

COMMENT ON COLUMN public.lanes.updated_at IS '更新时间';

CREATE TABLE public.motor_vehicles (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    plate_no text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb NOT NULL
);

COMMENT ON COLUMN public.motor_vehicles.created_at IS '创建时间';

COMMENT ON COLUMN public.motor_vehicles.updated_at IS '更新时间';

CREATE TABLE public.none_motor_vehicles (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb NOT NULL
);

COMMENT ON COLUMN public.none_motor_vehicles.created_at IS '创建时间';

COMMENT ON COLUMN public.none_motor_vehicles.updated_at IS '更新时间';

CREATE TABLE public.notification_records (
    id bigint NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    notification_id text DEFAULT ''::text NOT NULL,
    subscribe_id text DEFAULT ''::text NOT NULL,
    trigger_time text DEFAULT ''::text NOT NULL,
    info_ids text DEFAULT ''::text NOT NULL,
    result text DEFAULT ''::text NOT NULL,
    try_count bigint DEFAULT 0 NOT NULL,
    up_id text DEFAULT ''::text NOT NULL,
    object_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb,
    device_id text DEFAULT ''::text NOT NULL,
    device_name text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.notification_records.created_at IS '创建时间';

COMMENT ON COLUMN public.notification_records.updated_at IS '更新时间';

CREATE SEQUENCE public.notification_records_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.notification_records_id_seq OWNED BY public.notification_records.id;

CREATE TABLE public.persons (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.persons.created_at IS '创建时间';

COMMENT ON COLUMN public.persons.updated_at IS '更新时间';

CREATE TABLE public.scenes (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.scenes.created_at IS '创建时间';

COMMENT ON COLUMN public.scenes.updated_at IS '更新时间';

CREATE TABLE public.sub_platforms (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    heartbeat_at text DEFAULT ''::text NOT NULL,
    name text DEFAULT ''::text NOT NULL,
    user_name text DEFAULT ''::text NOT NULL,
    realm text DEFAULT ''::text NOT NULL,
    password text DEFAULT ''::text NOT NULL,
    description text DEFAULT ''::text NOT NULL,
    remote_ip text DEFAULT ''::text NOT NULL,
    remote_port bigint DEFAULT 0 NOT NULL,
    cascade_ids text[] DEFAULT '{}'::text[] NOT NULL
);

COMMENT ON COLUMN public.sub_platforms.created_at IS '创建时间';

COMMENT ON COLUMN public.sub_platforms.updated_at IS '更新时间';

COMMENT ON COLUMN public.sub_platforms.cascade_ids IS '级联ID数组';

CREATE TABLE public.subscribe_notifications (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    subscribe_id text,
    subscribe_name text DEFAULT ''::text NOT NULL,
    form_id text DEFAULT ''::text NOT NULL,
    path text DEFAULT ''::text NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    device_name text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.subscribe_notifications.created_at IS '创建时间';

COMMENT ON COLUMN public.subscribe_notifications.updated_at IS '更新时间';

CREATE TABLE public.subscribes (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    is_up boolean DEFAULT false NOT NULL,
    form_id text DEFAULT ''::text NOT NULL,
    result text DEFAULT ''::text NOT NULL,
    try_count bigint DEFAULT 0 NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.subscribes.created_at IS '创建时间';

COMMENT ON COLUMN public.subscribes.updated_at IS '更新时间';

CREATE TABLE public.things (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb
);

COMMENT ON COLUMN public.things.created_at IS '创建时间';

COMMENT ON COLUMN public.things.updated_at IS '更新时间';

CREATE TABLE public.tollgates (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb,
    status text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.tollgates.created_at IS '创建时间';

COMMENT ON COLUMN public.tollgates.updated_at IS '更新时间';

CREATE TABLE public.users (
    id bigint NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    deleted_at timestamp with time zone,
    name text DEFAULT ''::text NOT NULL,
    username text DEFAULT ''::text NOT NULL,
    password text,
    phone text DEFAULT ''::text NOT NULL,
    enabled boolean DEFAULT true NOT NULL,
    type text DEFAULT ''::text NOT NULL,
    pid bigint DEFAULT 0 NOT NULL,
    remark text DEFAULT ''::text NOT NULL,
    last_login_info jsonb DEFAULT '{}'::jsonb,
    first_login_info jsonb DEFAULT '{}'::jsonb,
    limiter jsonb DEFAULT '{}'::jsonb,
    password_attempts integer DEFAULT 0 NOT NULL
);

COMMENT ON COLUMN public.users.created_at IS '创建时间';

COMMENT ON COLUMN public.users.updated_at IS '更新时间';

COMMENT ON COLUMN public.users.deleted_at IS '删除时间';

CREATE SEQUENCE public.users_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.users_id_seq OWNED BY public.users.id;

CREATE TABLE public.vcodes (
    id bigint NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    question text DEFAULT ''::text NOT NULL,
    answer text DEFAULT ''::text NOT NULL,
    expires_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    used_at timestamp with time zone,
    remark text DEFAULT ''::text NOT NULL,
    ip text DEFAULT ''::text NOT NULL,
    key text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.vcodes.created_at IS '创建时间';

COMMENT ON COLUMN public.vcodes.updated_at IS '更新时间';

CREATE SEQUENCE public.vcodes_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.vcodes_id_seq OWNED BY public.vcodes.id;

CREATE TABLE public.versions (
    id bigint NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    version text,
    remark text
);

COMMENT ON COLUMN public.versions.created_at IS '创建时间';

COMMENT ON COLUMN public.versions.updated_at IS '更新时间';

CREATE SEQUENCE public.versions_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

ALTER SEQUENCE public.versions_id_seq OWNED BY public.versions.id;

CREATE TABLE public.video_slices (
    id text NOT NULL,
    created_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    updated_at timestamp with time zone DEFAULT CURRENT_TIMESTAMP NOT NULL,
    device_id text DEFAULT ''::text NOT NULL,
    ext jsonb DEFAULT '{}'::jsonb,
    path text DEFAULT ''::text NOT NULL
);

COMMENT ON COLUMN public.video_slices.created_at IS '创建时间';

COMMENT ON COLUMN public.video_slices.updated_at IS '更新时间';

ALTER TABLE ONLY public.import_logs ALTER COLUMN id SET DEFAULT nextval('public.import_logs_id_seq'::regclass);

ALTER TABLE ONLY public.notification_records ALTER COLUMN id SET DEFAULT nextval('public.notification_records_id_seq'::regclass);

ALTER TABLE ONLY public.users ALTER COLUMN id SET DEFAULT nextval('public.users_id_seq'::regclass);

ALTER TABLE ONLY public.vcodes ALTER COLUMN id SET DEFAULT nextval('public.vcodes_id_seq'::regclass);

ALTER TABLE ONLY public.versions ALTER COLUMN id SET DEFAULT nextval('public.versions_id_seq'::regclass);

ALTER TABLE ONLY public.ape_share
    ADD CONSTRAINT ape_share_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.aps
    ADD CONSTRAINT aps_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.cascades
    ADD CONSTRAINT cascades_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.dict_datas
    ADD CONSTRAINT dict_datas_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.dict_types
    ADD CONSTRAINT dict_types_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.disposition_notifications
    ADD CONSTRAINT disposition_notifications_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.dispositions
    ADD CONSTRAINT dispositions_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.faces
    ADD CONSTRAINT faces_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.import_logs
    ADD CONSTRAINT import_logs_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.lanes
    ADD CONSTRAINT lanes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.motor_vehicles
    ADD CONSTRAINT motor_vehicles_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.none_motor_vehicles
    ADD CONSTRAINT none_motor_vehicles_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.notification_records
    ADD CONSTRAINT notification_records_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.persons
    ADD CONSTRAINT persons_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.scenes
    ADD CONSTRAINT scenes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.sub_platforms
    ADD CONSTRAINT sub_platforms_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.subscribe_notifications
    ADD CONSTRAINT subscribe_notifications_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.subscribes
    ADD CONSTRAINT subscribes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.things
    ADD CONSTRAINT things_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.tollgates
    ADD CONSTRAINT tollgates_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.vcodes
    ADD CONSTRAINT vcodes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.versions
    ADD CONSTRAINT versions_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.video_slices
    ADD CONSTRAINT video_slices_pkey PRIMARY KEY (id);

CREATE INDEX idx_ape_share_created_at ON public.ape_share USING btree (created_at);

CREATE INDEX idx_aps_created_at ON public.aps USING btree (created_at);

CREATE INDEX idx_cascades_created_at ON public.cascades USING btree (created_at);

CREATE INDEX idx_devices_created_at ON public.devices USING btree (created_at);

CREATE INDEX idx_dict_datas_code ON public.dict_datas USING btree (code);

CREATE INDEX idx_disposition_notifications_created_at ON public.disposition_notifications USING btree (created_at);

CREATE INDEX idx_dispositions_created_at ON public.dispositions USING btree (created_at);

CREATE INDEX idx_faces_created_at ON public.faces USING btree (created_at);

CREATE INDEX idx_faces_device_id_created_at ON public.faces USING btree (device_id, created_at);

CREATE INDEX idx_import_logs_created_at ON public.import_logs USING btree (created_at);

CREATE INDEX idx_lanes_created_at ON public.lanes USING btree (created_at);

CREATE INDEX idx_motor_vehicles_created_at ON public.motor_vehicles USING btree (created_at);

CREATE INDEX idx_motor_vehicles_device_id_created_at ON public.motor_vehicles USING btree (device_id, created_at);

CREATE INDEX idx_motor_vehicles_plate_no ON public.motor_vehicles USING btree (plate_no);

CREATE INDEX idx_none_motor_vehicles_created_at ON public.none_motor_vehicles USING btree (created_at);

CREATE INDEX idx_none_motor_vehicles_device_id_created_at ON public.none_motor_vehicles USING btree (device_id, created_at);

CREATE INDEX idx_notification_records_created_at ON public.notification_records USING btree (created_at);

CREATE INDEX idx_notification_records_up_id_trigger_time ON public.notification_records USING btree (up_id, trigger_time);

CREATE INDEX idx_persons_created_at ON public.persons USING btree (created_at);

CREATE INDEX idx_persons_device_id_created_at ON public.persons USING btree (device_id, created_at);

CREATE INDEX idx_scenes_created_at ON public.scenes USING btree (created_at);

CREATE INDEX idx_sub_platforms_created_at ON public.sub_platforms USING btree (created_at);

CREATE INDEX idx_subscribe_notifications_created_at ON public.subscribe_notifications USING btree (created_at);

CREATE INDEX idx_subscribe_notifications_subscribe_id ON public.subscribe_notifications USING btree (subscribe_id);

CREATE INDEX idx_subscribes_created_at ON public.subscribes USING btree (created_at);

CREATE INDEX idx_things_created_at ON public.things USING btree (created_at);

CREATE INDEX idx_tollgates_created_at ON public.tollgates USING btree (created_at);

CREATE INDEX idx_users_created_at ON public.users USING btree (created_at);

CREATE INDEX idx_users_deleted_at ON public.users USING btree (deleted_at);

CREATE INDEX idx_vcodes_created_at ON public.vcodes USING btree (created_at);

CREATE INDEX idx_versions_created_at ON public.versions USING btree (created_at);

CREATE INDEX idx_video_slices_created_at ON public.video_slices USING btree (created_at);

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

COPY public.faces (id, created_at, updated_at, device_id, ext) FROM stdin;
FA1	2026-12-17 13:53:26.611003+00	2026-12-17 13:53:26.611958+00	34020000001190000001	{"FaceID": "FA1", "DeviceID": "34020000001190000001", "SubImageList": {"SubImageInfoObject": [{"Data": "images/2026121713/IA1_14.jpg", "Type": "14", "Width": 0, "Height": 0, "ImageID": "IA1", "DeviceID": "", "ShotTime": "", "EventSort": 0, "FileFormat": "jpg", "StoragePath": "images/2026121713/IA1_14.jpg", "FeatureInfoObject": ""}]}}
FA2	2026-12-17 13:53:26.61469+00	2026-12-17 13:53:26.615016+00	34020000001190000001	{"FaceID": "FA2", "DeviceID": "34020000001190000001", "SubImageList": {"SubImageInfoObject": null}}
FB1	2026-12-17 13:53:26.620172+00	2026-12-17 13:53:26.630016+00	34020000001190000002	{"FaceID": "FB1", "DeviceID": "34020000001190000002", "SubImageList": {"SubImageInfoObject": [{"Data": "images/2026121713/IB1_14.jpg", "Type": "14", "Width": 0, "Height": 0, "ImageID": "IB1", "DeviceID": "", "ShotTime": "", "EventSort": 0, "FileFormat": "jpg", "StoragePath": "images/2026121713/IB1_14.jpg", "FeatureInfoObject": ""}]}}
\.

COPY public.versions (id, created_at, updated_at, version, remark) FROM stdin;
1	2026-12-17 13:53:25.551009+00	2026-12-17 13:53:25.551009+00	0.0.6	init
\.

SELECT pg_catalog.setval('public.versions_id_seq', 1, true);
